// HTTP status codes and their reason phrases.
#pragma once

#include <string_view>

namespace plim::httpd {

// The standard reason phrase ("Not Found"), or "" for an unknown code.
std::string_view status_text(int code);

// Whether a response with this status may carry a body (not 1xx, 204 or 304).
bool body_allowed_for_status(int code);

}  // namespace plim::httpd
