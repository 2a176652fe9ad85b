// Reading latest.txt and finding this platform's line in SHA256SUMS.
#include <gtest/gtest.h>

#include <string>

#include "base/encoding.h"
#include "selfupdate/release_files.h"

namespace plim::selfupdate {
namespace {

// Lowercase 64-character hex digests, the only form the checksum parser accepts. The failure cases
// upper-case, shorten and lengthen kHash to show this.
const std::string kHash = sha256_hex("release");
const std::string kOther = sha256_hex("other");

TEST(LatestVersion, DropsSurroundingWhiteSpaceOnly) {
  EXPECT_EQ(latest_version(" 0.4.0\r\n"), "0.4.0");
  EXPECT_EQ(latest_version("\t0.4.0 \n\n"), "0.4.0");
  // White space inside the text is kept, so two versions on one line come back as one string
  // rather than as the first.
  EXPECT_EQ(latest_version("0.4.0 0.5.0\n"), "0.4.0 0.5.0");
}

TEST(ListedChecksum, FindsTheAssetLine) {
  struct Case {
    std::string name;
    std::string sums;
  };
  // Every case must yield kHash. Lines with more than two fields, or with * before the name, never
  // count as this asset's line. A bad hash on another asset's line is not checked.
  const Case cases[] = {
      {"only line", kHash + "  plim-linux-amd64\n"},
      {"among others", kOther + "  plim-darwin-arm64\n" + kHash + "  plim-linux-amd64\n" + kOther +
                           "  plim-linux-arm64\n"},
      {"no final newline", kHash + "  plim-linux-amd64"},
      {"tab and CRLF", kHash + "\tplim-linux-amd64\r\n"},
      {"surrounding blanks", "  " + kHash + "   plim-linux-amd64  \n"},
      // Lines with more fields, or naming a similar file, are not this asset's line.
      {"three fields elsewhere",
       kOther + "  plim-linux-amd64 extra\n" + kHash + "  plim-linux-amd64\n"},
      {"binary-mode marker", kOther + " *plim-linux-amd64\n" + kHash + "  plim-linux-amd64\n"},
      {"bad hash of another asset", "XYZ  plim-darwin-amd64\n" + kHash + "  plim-linux-amd64\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = listed_checksum(c.sums, "plim-linux-amd64");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, kHash);
  }
}

TEST(ListedChecksum, RefusesMissingDoubleAndMalformedLines) {
  struct Case {
    std::string name;
    std::string sums;
    std::string error;
  };
  const std::string missing = "release does not include this platform";
  const std::string invalid = "invalid release checksum";
  std::string upper = kHash;
  // The same digits upper-cased, which must be refused as invalid rather than treated as missing.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Names must match exactly, so a .gz suffix reports the platform as missing. A second listing of
  // the asset is invalid even when both hashes are the same.
  const Case cases[] = {
      {"empty", "", missing},
      {"other platforms", kHash + "  plim-linux-arm64\n" + kHash + "  plim-darwin-amd64\n",
       missing},
      {"name with a suffix", kHash + "  plim-linux-amd64.gz\n", missing},
      {"listed twice", kHash + "  plim-linux-amd64\n" + kHash + "  plim-linux-amd64\n", invalid},
      {"listed twice, differently",
       kHash + "  plim-linux-amd64\n" + kOther + "  plim-linux-amd64\n", invalid},
      {"upper-case hash", upper + "  plim-linux-amd64\n", invalid},
      {"short hash", kHash.substr(1) + "  plim-linux-amd64\n", invalid},
      {"long hash", kHash + "0  plim-linux-amd64\n", invalid},
      {"not hex", std::string(64, 'g') + "  plim-linux-amd64\n", invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = listed_checksum(c.sums, "plim-linux-amd64");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
  }
}

}  // namespace
}  // namespace plim::selfupdate
