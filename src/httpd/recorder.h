// A ResponseWriter that records what a handler writes, for tests of handlers without a
// server. Not thread-safe.
#pragma once

#include <optional>
#include <string>

#include "httpd/response.h"

namespace plim::httpd {

class ResponseRecorder final : public ResponseWriter {
 public:
  Headers& headers() override { return headers_; }
  void write_header(int status) override {
    if (status >= 200 && code == 0) {
      code = status;
      sent_headers = headers_;
    }
  }
  Status write(std::string_view bytes) override {
    if (code == 0) write_header(200);
    body.append(bytes);
    return {};
  }
  Status flush() override {
    if (code == 0) write_header(200);
    flushed = true;
    return {};
  }
  [[nodiscard]] int status() const override { return code; }
  [[nodiscard]] uint64_t bytes_written() const override { return body.size(); }
  void set_read_deadline(Clock::time_point t) override { read_deadline = t; }
  void set_write_deadline(Clock::time_point t) override { write_deadline = t; }

  int code = 0;          // first final status
  Headers sent_headers;  // the headers as they were at the first final status
  std::string body;
  bool flushed = false;
  std::optional<Clock::time_point> read_deadline, write_deadline;

 private:
  Headers headers_;
};

}  // namespace plim::httpd
