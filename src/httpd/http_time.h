// HTTP dates ("Mon, 02 Jan 2006 15:04:05 GMT").
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace plim::httpd {

using SysTime = std::chrono::system_clock::time_point;

// The IMF-fixdate form of `t` in UTC, to the second.
std::string format_http_time(SysTime t);

// Parses the three forms HTTP allows: IMF-fixdate, RFC 850 ("Monday, 02-Jan-06 15:04:05
// GMT") and asctime ("Mon Jan  2 15:04:05 2006"). nullopt for anything else, and for a
// time the clock cannot hold (before 1678 or after 2261).
std::optional<SysTime> parse_http_time(std::string_view s);

}  // namespace plim::httpd
