// One HTTP(S) request through libcurl, bound to a context.
//
// Redirects are never followed (a 3xx answer is returned like any other), only http and
// https are spoken, TLS peers are verified, and at most `max_body` bytes of the answer are
// kept: the transfer stops there, which is not an error. Cancelling `ctx` ends the request
// at once; the overall `timeout` counts from the start of the request.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace plim::mailer {

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // sent for POST
  std::chrono::milliseconds timeout{10000};
  size_t max_body = 4096;
};

struct HttpAnswer {
  long status = 0;
  std::string body;  // at most max_body bytes
};

// The error (compared with is()) for a request that could not be built: an unsupported
// method, or libcurl could not set it up.
const Error& request_not_built_error();

// A transport failure (no answer, timeout, cancellation) is an error naming the cause;
// any HTTP status is an answer.
Result<HttpAnswer> http_do(const Context& ctx, const HttpRequest& request);

}  // namespace plim::mailer
