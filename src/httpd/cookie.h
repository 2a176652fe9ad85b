// Cookies: the Set-Cookie form a server sends and the Cookie header a browser sends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "httpd/headers.h"
#include "httpd/http_time.h"

namespace plim::httpd {

class ResponseWriter;

enum class SameSite { kDefault, kLax, kStrict, kNone };

struct Cookie {
  std::string name{};
  std::string value{};
  std::string path{};
  std::string domain{};
  std::optional<SysTime> expires{};  // sent when set and in year 1601 or later
  // 0: no Max-Age attribute; > 0: that many seconds; < 0: "Max-Age=0" (delete now).
  int64_t max_age = 0;
  bool http_only = false;
  bool secure = false;
  SameSite same_site = SameSite::kDefault;
};

// The Set-Cookie value: "name=value; Path=...; Domain=...; Expires=...; Max-Age=...;
// HttpOnly; Secure; SameSite=...". Bytes not allowed in a cookie value or path are dropped;
// a value holding a space or comma is quoted. Returns "" when the name is not a valid token.
std::string format_set_cookie(const Cookie& c);

// Adds a Set-Cookie header for `c` (nothing when its name is invalid).
void set_cookie(ResponseWriter& w, const Cookie& c);

// The (name, value) pairs of every Cookie header in order. Pairs whose name is not a token
// or whose value holds bytes a cookie value may not hold are skipped; one pair of
// surrounding double quotes is removed from a value.
std::vector<std::pair<std::string, std::string>> parse_cookie_header(const Headers& h);

}  // namespace plim::httpd
