/*
 * Implements in-memory and size-limited body readers and the body and cookie helpers of Request. A
 * MemoryBody yields its string and then either 0 or a stored error on every later read.
 * LimitedBody wraps any reader and counts down a byte budget. read_body drains a reader into a
 * string under a limit.
 */
#include "httpd/request.h"

#include <algorithm>
#include <cstring>

#include "httpd/cookie.h"
#include "httpd/memory_body.h"

namespace plim::httpd {

namespace {

class MemoryBody final : public BodyReader {
 public:
  MemoryBody(std::string data, std::optional<Error> failure)
      : data_(std::move(data)), failure_(std::move(failure)) {}
  Result<size_t> read(std::span<char> out) override {
    // pos_ only grows by at most data_.size() - pos_, so this subtraction cannot wrap.
    size_t n = std::min(out.size(), data_.size() - pos_);
    if (n == 0) {
      // No write: the shared empty body is read from many threads.
      if (failure_ && !out.empty()) return fail(*failure_);
      return n;
    }
    std::memcpy(out.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t pos_ = 0;
  std::optional<Error> failure_;
};

class LimitedBody final : public BodyReader {
 public:
  LimitedBody(std::shared_ptr<BodyReader> inner, uint64_t limit)
      : inner_(std::move(inner)), left_(limit) {}
  Result<size_t> read(std::span<char> out) override {
    if (over_) return fail(body_too_large_error());
    // Ask for one byte more than allowed so that an overlong body is noticed.
    size_t want = static_cast<size_t>(std::min<uint64_t>(out.size(), left_ + 1));
    auto n = inner_->read(out.first(want));
    if (!n) return n;
    // Example: limit 10, and the inner reader returns 11 bytes: 11 > 10, so over_ is set and every
    // later read fails without touching inner_.
    if (*n > left_) {
      over_ = true;
      return fail(body_too_large_error());
    }
    left_ -= *n;
    return n;
  }

 private:
  std::shared_ptr<BodyReader> inner_;
  uint64_t left_;
  bool over_ = false;
};

}  // namespace

std::shared_ptr<BodyReader> memory_body(std::string data, std::optional<Error> failure) {
  return std::make_shared<MemoryBody>(std::move(data), std::move(failure));
}

std::shared_ptr<BodyReader> string_body(std::string data) {
  if (data.empty()) {
    // One reader serves every empty body; it holds no error and its read never writes pos_ at the
    // end, so sharing it across requests works.
    static const auto empty =
        std::make_shared<MemoryBody>(std::string(), std::nullopt);  // reads 0 forever
    return empty;
  }
  return std::make_shared<MemoryBody>(std::move(data), std::nullopt);
}

const Error& body_too_large_error() {
  static const Error e("http: request body too large");
  return e;
}

std::optional<std::string> Request::cookie(std::string_view name) const {
  for (const auto& c : parse_cookie_header(headers)) {
    if (c.first == name) return c.second;
  }
  return std::nullopt;
}

Result<std::string> read_body(Request& r, uint64_t limit) {
  // A declared Content-Length over the limit fails before any byte is read.
  if (r.content_length && *r.content_length > limit) return fail(body_too_large_error());
  std::string out;
  char buf[16384];
  for (;;) {
    auto n = r.body->read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    // Checked before appending, so out never exceeds limit; a body of exactly limit bytes
    // succeeds.
    if (out.size() + *n > limit) return fail(body_too_large_error());
    out.append(buf, *n);
  }
}

void limit_body(Request& r, uint64_t limit) {
  r.body = std::make_shared<LimitedBody>(std::move(r.body), limit);
}

}  // namespace plim::httpd
