// Which releases count as newer, and which version texts are refused.
#include <gtest/gtest.h>

#include <string>

#include "selfupdate/version.h"

namespace plim::selfupdate {
namespace {

// Each case gives the published release, the running version and whether the release counts as
// newer. Numbers are compared as values, so 0.10.0 beats 0.9.9 even though "0.9.9" sorts later as
// text. A running pre-release such as 0.3.0-rc.1 is older than 0.3.0, and build data after "+" is
// ignored. The 24-digit majors are larger than a 64-bit integer holds, yet still compare
// correctly.
TEST(Newer, ComparesNumbersByValueAndPreReleases) {
  struct Case {
    std::string latest;
    std::string current;
    bool newer;
  };
  const Case cases[] = {
      {"0.3.0", "0.3.0", false},
      {"0.3.1", "0.3.0", true},
      {"0.3.0", "0.3.1", false},
      {"0.10.0", "0.9.9", true},  // more digits is larger, not text order
      {"0.9.9", "0.10.0", false},
      {"1.0.0", "0.99.99", true},
      {"10.0.0", "9.9.9", true},
      {"0.3.0", "0.3.0-rc.1", true},  // the release of the running candidate
      {"0.3.0", "0.3.0-rc.1+build.7", true},
      {"0.3.0", "0.3.0+build-7", false},  // a "-" in build data is no pre-release
      {"0.2.9", "0.3.0-rc.1", false},
      {"0.0.0", "0.0.0", false},
      {"123456789012345678901234.0.0", "123456789012345678901233.0.0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latest + " vs " + c.current);
    // The third argument is the place to reinstall from; it shows up in the invalid-build message
    // below.
    auto r = newer(c.latest, c.current, "releases.example");
    // ASSERT_TRUE returns from the whole test, so a parse failure here skips every later case.
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.newer);
  }
}

// The published release must be a plain stable version: three dot-separated numbers with no
// leading zeros, no prefix, suffix or space, and at most 64 characters. The running version may
// carry a pre-release, but must still parse.
TEST(Newer, RefusesVersionsOutsideTheRules) {
  struct Case {
    std::string latest;
    std::string current;
    std::string error;
  };
  // The two messages tell apart which side was refused; the build message names the host passed to
  // newer.
  const std::string bad_release = "invalid stable release version";
  const std::string bad_build =
      "this build has an invalid version; reinstall from releases.example";
  const Case cases[] = {
      {"v0.4.0", "0.3.0", bad_release},
      {"0.4", "0.3.0", bad_release},
      {"0.04.0", "0.3.0", bad_release},
      {"00.4.0", "0.3.0", bad_release},
      {"0.4.0.1", "0.3.0", bad_release},
      {"0.4.0-rc.1", "0.3.0", bad_release},  // a release has no suffix
      {"0.4.0+b", "0.3.0", bad_release},
      {"0..0", "0.3.0", bad_release},
      {"", "0.3.0", bad_release},
      {"0.4. 0", "0.3.0", bad_release},
      {"+1.4.0", "0.3.0", bad_release},
      {std::string(62, '1') + ".0.0", "0.3.0", bad_release},  // 66 characters
      {"0.4.0", "dev", bad_build},
      {"0.4.0", "v0.3.0", bad_build},
      {"0.4.0", "0.3", bad_build},
      {"0.4.0", "", bad_build},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latest + " vs " + c.current);
    auto r = newer(c.latest, c.current, "releases.example");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
  }
}

// 60 ones plus ".0.0" is exactly 64 characters and passes; one more leading "1" makes 65 and is
// refused.
TEST(ReleaseVersion, AllowsSixtyFourCharacters) {
  std::string longest = std::string(60, '1') + ".0.0";
  ASSERT_EQ(longest.size(), 64u);
  EXPECT_TRUE(valid_release_version(longest));
  EXPECT_FALSE(valid_release_version("1" + longest));
}

}  // namespace
}  // namespace plim::selfupdate
