// A request body held in memory: its bytes, then its end or the error that cut it short.
// Shared by string_body and the bodies the server receives before a handler runs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "httpd/request.h"

namespace plim::httpd {

// Reads yield `data`, then 0 (the end) or, when `failure` is set, that error. An empty read
// returns 0 and never the error.
std::shared_ptr<BodyReader> memory_body(std::string data, std::optional<Error> failure);

}  // namespace plim::httpd
