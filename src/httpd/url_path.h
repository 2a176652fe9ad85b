// Request-target parsing and the percent-encoding of URL paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plim::httpd {

// Decodes %XX escapes in a URL path; "+" stays "+". Fails with "invalid URL escape %q" on
// a malformed escape.
Result<std::string> unescape_path(std::string_view raw);
// Decodes a query component: %XX escapes and "+" as a space.
Result<std::string> unescape_query(std::string_view raw);

// The standard escaping of a decoded path: letters, digits, "-_.~" and "$&+,/:;=@" stay as
// they are; every other byte becomes %XX (upper-case hex).
std::string escape_path(std::string_view path);
// The escaping of a query component (space as "+").
std::string escape_query(std::string_view s);

// The parts of a request-target in origin form ("/p?q"), absolute form
// ("http://host/p?q") or "*".
struct Target {
  std::string raw_path;   // as written, without the query ("*" for the asterisk form)
  std::string path;       // decoded
  std::string raw_query;  // after "?", as written
  std::string host;       // authority of the absolute form, else ""
  // True when raw_path is not the standard escaping of path (some escape differs from what
  // escape_path would write, or a character that needs escaping was written bare). False for
  // the asterisk form, which is no path.
  bool has_raw_path = false;
};

// Fails on control characters, a malformed escape, or a target that is none of the forms.
Result<Target> parse_target(std::string_view target);

}  // namespace plim::httpd
