// Conditional request evaluation for serve_content (internal).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "httpd/http_time.h"

namespace plim::httpd {

class Request;
class ResponseWriter;

// Evaluates If-Match, If-Unmodified-Since, If-None-Match, If-Modified-Since and If-Range
// against the response's ETag header and `modtime`. When the request is answered here (304
// or 412) returns nullopt; otherwise the Range header still to honour ("" for none).
std::optional<std::string> check_preconditions(const Request& r, ResponseWriter& w,
                                               std::optional<SysTime> modtime);

// "W/\"x\"" or "\"x\"" at the start of `s` (after white space) and the rest; "" when none.
std::pair<std::string_view, std::string_view> scan_etag(std::string_view s);

}  // namespace plim::httpd
