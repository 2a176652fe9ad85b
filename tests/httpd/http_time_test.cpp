// HTTP dates: the three accepted forms and what is refused.
#include "httpd/http_time.h"

#include <gtest/gtest.h>

namespace plim::httpd {
namespace {

// The first three rows are the only accepted layouts and must all give the same instant; each
// later row changes one detail of a valid date (zone name, missing seconds, trailing space,
// unknown month, hour 24, unpadded day) or lies outside what the clock can hold.
TEST(HttpTime, ParsesTheThreeFormsAndRefusesTheRest) {
  const auto want = std::chrono::system_clock::from_time_t(1136214245);  // 2006-01-02 15:04:05Z
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"Mon, 02 Jan 2006 15:04:05 GMT", true},
      {"Monday, 02-Jan-06 15:04:05 GMT", true},
      {"Mon Jan  2 15:04:05 2006", true},
      {"Mon, 02 Jan 2006 15:04:05 UTC", false},
      {"Mon, 02 Jan 2006 15:04 GMT", false},
      {"Mon, 02 Jan 2006 15:04:05 GMT ", false},
      {"Mon, 02 Foo 2006 15:04:05 GMT", false},
      {"Mon, 02 Jan 2006 24:04:05 GMT", false},
      {"Mon, 2 Jan 2006 15:04:05 GMT", false},
      {"", false},
      // Beyond what the clock can hold.
      {"Sun Nov  6 08:49:37 0997", false},
      {"Sun, 06 Nov 9999 08:49:37 GMT", false},
  };
  for (const auto& c : cases) {
    auto t = parse_http_time(c.text);
    EXPECT_EQ(t.has_value(), c.ok) << c.text;
    // Testing `t` as well keeps an empty result from being dereferenced when the first expectation
    // has already failed.
    if (c.ok && t) {
      EXPECT_EQ(*t, want) << c.text;
    }
  }
  // Formatting produces only the first layout, so this string parses back to `want`.
  EXPECT_EQ(format_http_time(want), "Mon, 02 Jan 2006 15:04:05 GMT");
}

}  // namespace
}  // namespace plim::httpd
