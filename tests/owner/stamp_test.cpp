/*
 * Checks parse_rfc3339 and format_rfc3339 over a table of texts: whether each is accepted and what
 * it formats back to. Accepted stamps keep their offset and fraction, with trailing zeros of the
 * fraction dropped (".500" comes back as ".5"). Refused forms include a date that does not exist,
 * a space or lowercase z as separator or zone, an empty or ten-digit fraction, hour 24, second 60,
 * an offset of 24 hours and trailing text.
 */
#include "owner/stamp.h"

#include <gtest/gtest.h>

namespace plim::owner {
namespace {

TEST(Stamp, ReadsAndWritesTheFileForm) {
  struct Case {
    std::string_view text;
    bool ok;
    std::string_view written;  // "" means the same text
  };
  const Case cases[] = {
      {"2026-12-14T17:00:00Z", true, ""},
      {"2026-12-14T17:00:00.5Z", true, ""},
      {"2026-12-14T17:00:00.123456789Z", true, ""},
      {"2026-12-14T17:00:00.500Z", true, "2026-12-14T17:00:00.5Z"},
      {"2026-12-14T19:00:00+02:00", true, ""},
      {"1969-12-31T23:59:59.25Z", true, ""},
      {"0001-01-01T00:00:00Z", true, ""},
      {"2026-02-29T00:00:00Z", false, ""},
      {"2026-12-14 17:00:00Z", false, ""},
      {"2026-12-14T17:00:00", false, ""},
      {"2026-12-14T17:00:00z", false, ""},
      {"2026-12-14T17:00:00.Z", false, ""},
      {"2026-12-14T17:00:00.1234567890Z", false, ""},
      {"2026-12-14T24:00:00Z", false, ""},
      {"2026-12-14T17:00:60Z", false, ""},
      {"2026-12-14T17:00:00+24:00", false, ""},
      {"2026-12-14T17:00:00Zx", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    auto s = parse_rfc3339(c.text);
    ASSERT_EQ(s.has_value(), c.ok) << c.text;
    if (!s) continue;
    EXPECT_EQ(format_rfc3339(*s), c.written.empty() ? c.text : c.written) << c.text;
  }
  // The first instant of year 1 is the zero stamp.
  EXPECT_TRUE(parse_rfc3339("0001-01-01T00:00:00Z")->is_zero());
  // A stamp with an offset compares equal to the same instant written in UTC.
  EXPECT_EQ(*parse_rfc3339("2026-12-14T19:00:00+02:00"), *parse_rfc3339("2026-12-14T17:00:00Z"));
}

}  // namespace
}  // namespace plim::owner
