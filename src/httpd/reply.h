// Reply: an answer held as a value. A handler that returns its answer instead of writing it
// builds a Reply with the same helpers it would use on a connection (http_error, redirect,
// write_html, set_cookie all take any ResponseWriter), and whoever owns the connection sends
// it with send_reply. Nothing reaches the client until then, so a caller may still add
// fields, replace the answer with an error, or drop it.
//
// Not thread-safe; a plain value once built.
#pragma once

#include <string>

#include "httpd/response.h"

namespace plim::httpd {

class Reply final : public ResponseWriter {
 public:
  Headers& headers() override { return headers_; }
  // The first final status counts, as on a connection.
  void write_header(int status) override {
    if (status >= 200 && status_ == 0) status_ = status;
  }
  Status write(std::string_view bytes) override {
    if (status_ == 0) status_ = 200;
    body_.append(bytes);
    return {};
  }
  Status flush() override {
    if (status_ == 0) status_ = 200;
    return {};
  }
  [[nodiscard]] int status() const override { return status_; }
  [[nodiscard]] uint64_t bytes_written() const override { return body_.size(); }
  // A reply has no connection; the deadlines are asked for when it is sent.
  void set_read_deadline(Clock::time_point) override {}
  void set_write_deadline(Clock::time_point) override {}

  [[nodiscard]] const Headers& fields() const { return headers_; }
  [[nodiscard]] const std::string& body() const { return body_; }

 private:
  Headers headers_;
  int status_ = 0;
  std::string body_;
};

// A plain-text error answer as a value, exactly as http_error writes it: `text` and a line
// feed with `status`. Every refusal of the application is built here or by http_error.
Reply error_reply(int status, std::string_view text);

// Sends `reply` on `w`: its fields replace fields of the same name already set on `w`
// (Set-Cookie fields are added), then its status (200 when none was set) and its body.
void send_reply(const Reply& reply, ResponseWriter& w);

}  // namespace plim::httpd
