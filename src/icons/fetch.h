// One bounded HTTP GET for the icon downloads, over libcurl.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace plim::icons {

struct FetchLimits {
  std::chrono::milliseconds timeout{15000};  // the whole exchange
  size_t max_body = 65536;
};

struct FetchReply {
  long status = 0;
  std::string body;
};

// GETs `url` (http or https only) and returns the status and body. Redirects are never
// followed. Errors (exact texts where given):
//   "icon source redirects are not allowed"   a 301, 302, 303, 307 or 308 answer
//   "download exceeds %d bytes"               a body over max_body (reading stops there)
//   ctx.err()                                 the context ended during the exchange
//   "GET %s: %s"                              the URL and libcurl's description (timeout,
//                                             refused connection, TLS failure, ...)
Result<FetchReply> fetch(const Context& ctx, const std::string& url, const FetchLimits& limits);

}  // namespace plim::icons
