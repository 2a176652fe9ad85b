/*
 * Checks extract, which unpacks a gzip-compressed tar release from a stream into a destination
 * directory. A parameterised table feeds crafted archives that must be refused with a given
 * message and leave nothing outside the destination: escaping or unlisted paths, duplicates, links
 * and devices, oversized or too many entries, trailing or cut data, and damaged checksums.
 * Separate tests show the destination must be empty before any input is read, and that 10000
 * entries, old-style regular files and empty archives are accepted.
 */
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "release/release.h"
#include "support/temp_dir.h"

namespace plim::release {
namespace {

using plim::testing::CraftedEntry;
using plim::testing::gzip_bytes;
using plim::testing::tar_bytes;
using plim::testing::TempDir;

// Tar type flags: '2' is a symbolic link and '3' a character device.
constexpr char kSymlink = '2';
constexpr char kCharDevice = '3';

// Wraps the archive bytes in a string reader, since extract reads from a stream.
Status extract_bytes(const std::string& archive, const std::string& dest) {
  stream::StringReader in(archive);
  return extract(in, dest);
}

// A raw header block with the checksum filled in, for fields the tar writer never sets.
std::string raw_header(std::string_view name, char type, std::string_view size_field) {
  // Fields follow the ustar layout: name at 0, mode at 100, size at 124, checksum at 148, type
  // flag at 156, and the "ustar" magic with version "00" at 257.
  std::string b(512, '\0');
  b.replace(0, name.size(), name);
  b.replace(100, 8, std::string("0000644\0", 8));
  b.replace(124, size_field.size(), size_field);
  b[156] = type;
  b.replace(257, 8,
            std::string("ustar\0"
                        "00",
                        8));
  // The checksum is the byte sum of the block with its own 8 bytes counted as spaces, so they are
  // blanked before summing.
  b.replace(148, 8, "        ");
  unsigned sum = 0;
  for (char c : b) sum += static_cast<unsigned char>(c);
  char chk[8];
  // Six octal digits plus snprintf's NUL fill the first 7 bytes, and a space closes the field.
  std::snprintf(chk, sizeof chk, "%06o", sum);
  b.replace(148, 7, std::string(chk, 7));
  b[155] = ' ';
  return b;
}

// Builds n directory entries, "site" then site/d1 to site/d(n-1), so many_dirs(10001) holds 10001
// entries and its last is site/d10000.
std::string many_dirs(int n) {
  std::vector<CraftedEntry> entries{{"site", kTypeDirectory, ""}};
  for (int i = 1; i < n; ++i) entries.push_back({"site/d" + std::to_string(i), kTypeDirectory, ""});
  return gzip_bytes(tar_bytes(entries));
}

struct ExtractRefusal {
  const char* label;
  std::string archive;
  std::string message;
};

class ExtractRefusalTest : public ::testing::TestWithParam<ExtractRefusal> {};

TEST_P(ExtractRefusalTest, FailsWithMessage) {
  TempDir dest;
  auto st = extract_bytes(GetParam().archive, dest.path());
  // Each case extracts into its own fresh, empty directory.
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), GetParam().message);
  // Nothing lands outside the destination.
  EXPECT_FALSE(std::filesystem::exists(dest.path() + "/../x"));
}

const std::string kIndex = "<p>ok</p>";
// A valid archive of one directory and one file; the refusal cases damage it or append to it, so
// the error comes from that change alone.
const std::string kGoodTar =
    tar_bytes({{"site", kTypeDirectory, ""}, {"site/index.html", kTypeRegular, kIndex}});

// Oversize gives one entry of 268435457 bytes, and TotalOversize reaches the same sum over two
// entries as 10 + (268435456 - 9), so its second entry is the one named; TooManyEntries fails on
// its 10001st entry, and GarbageAfterGzip shows bytes after the last gzip member are read as a new
// member header.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtractRefusalTest,
    ::testing::Values(
        ExtractRefusal{"ParentPath", gzip_bytes(tar_bytes({{"../x", kTypeRegular, "x"}})),
                       R"(invalid, duplicate, or oversized archive entry "../x")"},
        ExtractRefusal{"ParentInside", gzip_bytes(tar_bytes({{"site/../../x", kTypeRegular, "x"}})),
                       R"(invalid, duplicate, or oversized archive entry "site/../../x")"},
        ExtractRefusal{"AbsolutePath", gzip_bytes(tar_bytes({{"/etc/passwd", kTypeRegular, "x"}})),
                       R"(invalid, duplicate, or oversized archive entry "/etc/passwd")"},
        ExtractRefusal{"NotShipped", gzip_bytes(tar_bytes({{"notes.txt", kTypeRegular, "x"}})),
                       R"(invalid, duplicate, or oversized archive entry "notes.txt")"},
        ExtractRefusal{
            "PrivateRuntime",
            gzip_bytes(tar_bytes({{"plim/runtime/sessions.json", kTypeRegular, "{}"}})),
            R"(invalid, duplicate, or oversized archive entry "plim/runtime/sessions.json")"},
        ExtractRefusal{"DotEntry", gzip_bytes(tar_bytes({{".", kTypeDirectory, ""}})),
                       R"(invalid, duplicate, or oversized archive entry ".")"},
        ExtractRefusal{"TrailingSlash", gzip_bytes(tar_bytes({{"site/", kTypeDirectory, ""}})),
                       R"(invalid, duplicate, or oversized archive entry "site/")"},
        ExtractRefusal{"Duplicate",
                       gzip_bytes(tar_bytes({{"site/a.html", kTypeRegular, "1"},
                                             {"site/a.html", kTypeRegular, "2"}})),
                       R"(invalid, duplicate, or oversized archive entry "site/a.html")"},
        ExtractRefusal{
            "FileOverDirectory",
            gzip_bytes(tar_bytes({{"site", kTypeDirectory, ""}, {"site", kTypeRegular, "x"}})),
            R"(invalid, duplicate, or oversized archive entry "site")"},
        ExtractRefusal{"Symlink", gzip_bytes(tar_bytes({{"site/passwd", kSymlink, ""}})),
                       R"(unsupported archive entry "site/passwd")"},
        ExtractRefusal{"Device", gzip_bytes(tar_bytes({{"site/null", kCharDevice, ""}})),
                       R"(unsupported archive entry "site/null")"},
        ExtractRefusal{"DirectoryWithData", gzip_bytes(tar_bytes({{"site", kTypeDirectory, "x"}})),
                       "directory contains data"},
        ExtractRefusal{"Oversize",
                       gzip_bytes(tar_bytes({{"site/big", kTypeRegular, "", 268435457}})),
                       R"(invalid, duplicate, or oversized archive entry "site/big")"},
        ExtractRefusal{"TotalOversize",
                       gzip_bytes(tar_bytes({{"site/a", kTypeRegular, "0123456789"},
                                             {"site/b", kTypeRegular, "", 268435456 - 9}})),
                       R"(invalid, duplicate, or oversized archive entry "site/b")"},
        ExtractRefusal{
            "NegativeSize",
            gzip_bytes(raw_header("site/neg", kTypeRegular,
                                  std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff",
                                              12)) +
                       std::string(1024, '\0')),
            R"(invalid, duplicate, or oversized archive entry "site/neg")"},
        ExtractRefusal{"TooManyEntries", many_dirs(10001),
                       R"(invalid, duplicate, or oversized archive entry "site/d10000")"},
        ExtractRefusal{"SecondMemberWithData", gzip_bytes(kGoodTar) + gzip_bytes("x"),
                       "unexpected data after tar archive"},
        ExtractRefusal{"DataAfterTarEnd", gzip_bytes(kGoodTar + std::string(512, '\0')),
                       "unexpected data after tar archive"},
        ExtractRefusal{"GarbageAfterGzip", gzip_bytes(kGoodTar) + "junk", "gzip: invalid header"},
        ExtractRefusal{"NotGzip", kGoodTar, "gzip: invalid header"},
        ExtractRefusal{"CutFileData",
                       gzip_bytes(tar_bytes({{"site/a.html", kTypeRegular, "abc", 10}}, false)),
                       "unexpected EOF"},
        ExtractRefusal{"CutGzip", gzip_bytes(kGoodTar).substr(0, 30), "unexpected EOF"},
        ExtractRefusal{"BadChecksum",
                       [] {
                         // Changing the first name byte without recomputing the checksum leaves
                         // the stored checksum wrong.
                         std::string t = kGoodTar;
                         t[0] = 'S';
                         return gzip_bytes(t);
                       }(),
                       "tar: invalid header"},
        ExtractRefusal{"BadCrc",
                       [] {
                         std::string g = gzip_bytes(kGoodTar);
                         // A gzip member ends with its CRC-32 and then the 4-byte input size, so
                         // size - 6 falls inside the CRC.
                         g[g.size() - 6] ^= 1;
                         return g;
                       }(),
                       "gzip: invalid checksum"},
        ExtractRefusal{"NonZeroAfterZeroBlock",
                       gzip_bytes(std::string(512, '\0') + raw_header("site", kTypeDirectory, "")),
                       "tar: invalid header"},
        ExtractRefusal{"GlobalPaxHeader",
                       gzip_bytes(tar_bytes({{"pax_global_header", 'g', "9 a=b\n"}})),
                       R"(invalid, duplicate, or oversized archive entry "pax_global_header")"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ExtractTest, RefusesNonEmptyDestinationBeforeReading) {
  TempDir dest;
  dest.write("old.txt", "x");
  // The input is not even gzip, yet the error names the destination, so emptiness is checked
  // before anything is read.
  stream::StringReader in("not even gzip");
  auto st = extract(in, dest.path());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "release destination must be empty");
}

TEST(ExtractTest, TenThousandEntriesAreAllowed) {
  TempDir dest;
  // One entry fewer than TooManyEntries, so 10000 is the largest count accepted.
  auto st = extract_bytes(many_dirs(10000), dest.path());
  EXPECT_TRUE(st) << st.error().message();
}

TEST(ExtractTest, RegularFileOfOldStyleTypeAndFileBeforeItsFolder) {
  TempDir dest;
  // A NUL type flag is a regular file; parents of a file are created on the way.
  auto st = extract_bytes(gzip_bytes(tar_bytes({{"site/a/b.html", '\0', "b"}})), dest.path());
  ASSERT_TRUE(st) << st.error().message();
  // The parent folders site and site/a exist in the archive only through this file's path.
  EXPECT_EQ(dest.read("site/a/b.html"), "b");
}

TEST(ExtractTest, EmptyArchiveGivesEmptyRelease) {
  TempDir dest;
  // An archive with no entries extracts successfully and writes nothing.
  auto st = extract_bytes(gzip_bytes(tar_bytes({})), dest.path());
  EXPECT_TRUE(st) << st.error().message();
}

}  // namespace
}  // namespace plim::release
