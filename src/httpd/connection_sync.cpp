// The worker side of a connection: the calls a handler's thread makes, each posting work to
// the connection's loop and waiting for it.
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

#include "httpd/connection.h"

namespace plim::httpd::detail {

// ---- Waiter ----

void Connection::Waiter::reset() {
  std::lock_guard lock(mu);
  done = false;
  ec = {};
  n = 0;
}

void Connection::Waiter::complete(ErrorCode e, size_t count) {
  {
    std::lock_guard lock(mu);
    done = true;
    ec = e;
    n = count;
  }
  cv.notify_one();
}

void Connection::Waiter::wait() {
  std::unique_lock lock(mu);
  cv.wait(lock, [this] { return done; });
}

// ---- Worker side ----

Result<size_t> Connection::read_body_sync(std::span<char> out) {
  if (body_done_ || out.empty()) return size_t{0};
  if (expect_continue_ && !continue_sent_) {
    continue_sent_ = true;
    asio::const_buffer b(kContinue.data(), kContinue.size());
    if (auto st = write_sync({&b, 1}); !st) return std::unexpected(st.error());
  }
  waiter_.reset();
  asio::post(socket_.get_executor(), [self = shared_from_this(), out] {
    if (self->phase_ == Phase::kClosed)
      return self->waiter_.complete(asio::error::not_connected, 0);
    self->parser_->body = {out.data(), out.size()};
    self->reading_ = true;
    self->arm_timer();
    http::async_read_some(self->socket_, self->buffer_, *self->parser_,
                          [self, out](ErrorCode ec, size_t) { self->body_step(ec, out); });
  });
  waiter_.wait();
  if (waiter_.ec) {
    body_failed_ = true;
    return fail(body_error(waiter_.ec));
  }
  ticket_.add_bytes(waiter_.n);
  return waiter_.n;
}

// Reads until some body bytes arrive or the body ends, then wakes the waiting worker.
void Connection::body_step(ErrorCode ec, std::span<char> out) {
  if (ec == http::error::need_buffer) ec = {};
  // Body bytes are copied out as they are parsed; what stays in the buffer is chunk framing
  // or a trailer not yet complete, which must not grow without bound.
  if (!ec && buffer_.size() > state_.options.max_header_bytes + kReadChunk) {
    ec = http::error::header_limit;
  }
  size_t got = out.size() - parser_->body.size;
  if (!ec && got == 0 && !parser_->is_done() && phase_ != Phase::kClosed) {
    http::async_read_some(
        socket_, buffer_, *parser_,
        [self = shared_from_this(), out](ErrorCode e, size_t) { self->body_step(e, out); });
    return;
  }
  reading_ = false;
  if (parser_->is_done()) {
    body_done_ = true;
    start_background_read();
  }
  waiter_.complete(ec, got);
}

Status Connection::write_sync(std::span<const asio::const_buffer> buffers) {
  if (closed_) return fail("write: connection closed");
  std::vector<asio::const_buffer> bufs(buffers.begin(), buffers.end());
  waiter_.reset();
  asio::post(socket_.get_executor(), [self = shared_from_this(), bufs = std::move(bufs)] {
    if (self->phase_ == Phase::kClosed)
      return self->waiter_.complete(asio::error::not_connected, 0);
    if (Clock::now() >= self->write_deadline_) {
      self->timed_out_ = true;
      self->close_now();
      return self->waiter_.complete(asio::error::timed_out, 0);
    }
    self->writing_ = true;
    self->arm_timer();
    asio::async_write(self->socket_, bufs, [self](ErrorCode ec, size_t n) {
      self->writing_ = false;
      if (ec) self->close_now();
      self->waiter_.complete(ec, n);
    });
  });
  waiter_.wait();
  if (waiter_.ec) return std::unexpected(io_error(waiter_.ec, "write"));
  return {};
}

void Connection::set_read_deadline_sync(Clock::time_point t) {
  asio::post(socket_.get_executor(), [self = shared_from_this(), t] {
    self->read_deadline_ = t;
    self->arm_timer();
  });
}

void Connection::set_write_deadline_sync(Clock::time_point t) {
  asio::post(socket_.get_executor(), [self = shared_from_this(), t] {
    self->write_deadline_ = t;
    self->arm_timer();
  });
}

}  // namespace plim::httpd::detail
