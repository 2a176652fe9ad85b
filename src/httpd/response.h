// The response side of a handler, and the Handler type.
//
// A ResponseWriter belongs to one request and is used by the one thread running its handler;
// it is valid until the handler returns. Headers are sent with the first status (or the
// first body bytes, which imply 200); headers changed after that have no effect.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "httpd/headers.h"

namespace plim::httpd {

class Request;

class ResponseWriter {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~ResponseWriter() = default;

  // The header fields to send; changes count until the headers go out.
  virtual Headers& headers() = 0;

  // Sets the status. The first final status (200-599) is the one sent and recorded; later
  // calls are ignored. Informational codes (1xx) are sent at once and not recorded.
  virtual void write_header(int status) = 0;

  // Appends body bytes (implies status 200 when none was set). Bodies stream: bytes are
  // buffered only up to a small limit and then sent. For HEAD requests the bytes are counted
  // and dropped. Errors: the status does not allow a body, more bytes than a declared
  // Content-Length, the client went away, or the write deadline passed. After an error the
  // connection is closed and further writes fail.
  virtual Status write(std::string_view bytes) = 0;

  // Sends the headers and every buffered byte now.
  virtual Status flush() = 0;

  // The final status written (0 while none is set; a body written without a status is 200).
  [[nodiscard]] virtual int status() const = 0;
  // Body bytes accepted so far.
  [[nodiscard]] virtual uint64_t bytes_written() const = 0;

  // Moves this connection's read or write deadline for the rest of this request (a large
  // upload or a video download needs longer than the server's defaults). A short body the
  // server received before the handler ran (Options::max_buffered_body) has already arrived.
  virtual void set_read_deadline(Clock::time_point t) = 0;
  virtual void set_write_deadline(Clock::time_point t) = 0;
};

// A request handler. Runs on a worker thread, never on the server's I/O threads, so it may
// block on files and rendering. It must return once ctx is cancelled or a write fails.
using Handler = std::function<void(Request&, ResponseWriter&)>;

// A handler run on the server's I/O thread (Options::quick_handler): true when it answered.
using QuickHandler = std::function<bool(Request&, ResponseWriter&)>;

// A plain-text error answer: drops Content-Length, sets "Content-Type" to
// "text/plain; charset=utf-8" and "X-Content-Type-Options" to "nosniff", writes `status`
// and the body `message` followed by a line feed.
void http_error(ResponseWriter& w, std::string_view message, int status);

// Redirects to `url` with `status` (301, 302, 303, 307, 308). A relative URL without a
// leading "/" is resolved against the directory of the request path. For GET and HEAD
// without a Content-Type a short HTML body linking to the target is written.
void redirect(const Request& r, ResponseWriter& w, std::string_view url, int status);

// Writes `html` with "Content-Type" "text/html; charset=utf-8" and its Content-Length.
void write_html(ResponseWriter& w, int status, std::string_view html);

}  // namespace plim::httpd
