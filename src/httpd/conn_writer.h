// The ResponseWriter of a server connection (internal).
//
// Used only by the worker thread running the handler. Body bytes collect in a buffer of up to
// kBufferLimit bytes; past that, or on flush(), the headers go out with the framing chosen
// then: the handler's Content-Length, else chunked (HTTP/1.1) or close-delimited (HTTP/1.0).
// A handler that returns with its whole body still buffered gets an exact Content-Length.
//
// A writer made to `hold` (for a quick handler on the I/O thread) never writes or waits:
// everything it would send collects in memory and goes out with finish().
#pragma once

#include <string>

#include "httpd/connection.h"
#include "httpd/response.h"

namespace plim::httpd::detail {

class ConnWriter final : public ResponseWriter {
 public:
  static constexpr size_t kBufferLimit = 32 * 1024;

  ConnWriter(Connection& conn, bool head, int version, bool keep_alive, bool hold = false);

  Headers& headers() override { return headers_; }
  void write_header(int status) override;
  Status write(std::string_view bytes) override;
  Status flush() override;
  [[nodiscard]] int status() const override { return status_; }
  [[nodiscard]] uint64_t bytes_written() const override { return written_; }
  void set_read_deadline(Clock::time_point t) override { conn_.set_read_deadline_sync(t); }
  void set_write_deadline(Clock::time_point t) override { conn_.set_write_deadline_sync(t); }

  // Ends the response after the handler returned: `rest` receives the bytes still to send
  // (the connection writes them without making this thread wait). True when the connection
  // may carry another request.
  bool finish(std::string& rest);
  // After a handler failure: answers 500 when nothing was sent yet. The connection closes.
  void fail_internal();
  // Forces "Connection: close" on a response whose headers are not sent yet.
  void close_after() { keep_alive_ = false; }

 private:
  enum class Framing { kUnset, kLength, kChunked, kClose, kNone };

  // Sends the headers if still unsent, the buffered bytes and `extra`; with `out`, appends
  // the bytes there instead of writing them.
  Status send(std::string_view extra, bool final, std::string* out = nullptr);
  void build_header(bool final);

  Connection& conn_;
  const bool head_;
  const bool hold_;
  const int version_;
  bool keep_alive_;
  Headers headers_;
  int status_ = 0;
  bool header_sent_ = false;
  Framing framing_ = Framing::kUnset;
  uint64_t declared_ = 0;
  std::optional<uint64_t> limit_;  // Content-Length set when the status was
  uint64_t written_ = 0;
  std::string buf_;
  std::string head_block_;
  std::string held_;  // with hold_: the bytes sent so far
  std::optional<Error> failed_;
};

}  // namespace plim::httpd::detail
