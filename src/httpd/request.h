// One HTTP request as a handler sees it.
//
// A Request is created by the server for one request and handed to the handler on a worker
// thread; it is valid until the handler returns and is used by that one thread. Tests and
// other modules can build one by hand (fill the fields, give it a body with string_body()).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "httpd/headers.h"

namespace plim::httpd {

// The byte stream of a request body. read() fills at most out.size() bytes and returns how
// many it wrote; 0 means the body has ended. Errors: the client went away or sent a malformed
// body, the read deadline passed, or a limit was exceeded. Not thread-safe.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  virtual Result<size_t> read(std::span<char> out) = 0;
};

// A body that yields the bytes of `data` (tests, and requests built by hand).
std::shared_ptr<BodyReader> string_body(std::string data);

// The fixed error returned once a body grows past a limit ("http: request body too large").
const Error& body_too_large_error();

class Request {
 public:
  std::string method;         // as sent: "GET", "POST", ...
  std::string target;         // the request-target as sent ("/a%20b?x=1")
  std::string raw_path;       // path part of target, as sent (escaped form)
  std::string path;           // decoded path ("/a b")
  bool has_raw_path = false;  // raw_path is not the standard escaping of path
  std::string raw_query;      // after "?", as sent, without "?"
  int version = 11;           // 10 for HTTP/1.0, 11 for HTTP/1.1
  Headers headers;
  std::string host;         // the Host header (or the absolute target's authority)
  std::string remote_addr;  // peer as "ip:port" ("[::1]:5000" for IPv6)
  bool tls = false;         // served over TLS (this server speaks plain HTTP only)
  // Declared body length; nullopt when unknown (chunked). 0 for no body.
  std::optional<uint64_t> content_length = 0;
  // Cancelled when the client goes away, and when the server closes connections at the end
  // of a shutdown. Handlers doing long work watch it.
  Context ctx = Context::background();
  // The body; never null for requests from the server (an empty body reads 0 at once).
  std::shared_ptr<BodyReader> body = string_body({});

  // The escaped form of the path, for logs and redirects.
  [[nodiscard]] const std::string& escaped_path() const { return raw_path; }
  // The value of the first cookie named `name` in the Cookie headers, if any.
  [[nodiscard]] std::optional<std::string> cookie(std::string_view name) const;
};

// Reads the whole body, failing with body_too_large_error() once more than `limit` bytes
// arrive (nothing more is read then).
Result<std::string> read_body(Request& r, uint64_t limit);

// Wraps r.body so that reading more than `limit` bytes fails with body_too_large_error().
void limit_body(Request& r, uint64_t limit);

}  // namespace plim::httpd
