/*
 * Drives one server connection on its socket's executor through phases: waiting for a first byte,
 * reading the header, handling the request (inline through the quick handler or on the pool),
 * writing the final bytes, then either reading the next request or lingering before the close. A
 * single timer enforces the read and write deadlines of whatever is in progress. A body not yet
 * complete takes a BodyGate ticket; short declared bodies are read into memory before the handler
 * runs, others are read by the handler through ConnBody. Callbacks hold shared_from_this(), so the
 * connection lives until its last pending operation completes, and the destructor unregisters it
 * from the server state.
 */
#include "httpd/connection.h"

#include <cstring>

#include <fmt/format.h>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

#include "httpd/conn_writer.h"
#include "httpd/host.h"
#include "httpd/memory_body.h"
#include "httpd/status.h"
#include "httpd/url_path.h"

namespace plim::httpd::detail {

namespace {

// Upper bound, give or take one scratch buffer, on the unread body bytes skip_buffered_body()
// drops before giving up.
constexpr uint64_t kMaxSkip = 256 * 1024;
// How long linger() keeps reading after half-closing.
constexpr auto kLinger = std::chrono::seconds(1);

std::string endpoint_text(const tcp::endpoint& ep) {
  auto addr = ep.address();
  // IPv6 addresses are bracketed so the port's colon stays distinct, e.g. "[::1]:8080".
  if (addr.is_v6()) return fmt::format("[{}]:{}", addr.to_string(), ep.port());
  return fmt::format("{}:{}", addr.to_string(), ep.port());
}

// Space for bytes that are read only to be dropped (unread bodies, a closing client's last
// bytes). Every read into it starts and completes on one loop's thread, so each thread has
// one, instead of each connection carrying 16 KiB.
std::span<char> discard_buffer() {
  thread_local std::array<char, 16384> buf;
  return buf;
}

// The request body as the handler reads it: every read goes through the connection.
class ConnBody final : public BodyReader {
 public:
  explicit ConnBody(std::shared_ptr<Connection> c) : conn_(std::move(c)) {}
  // The shared_ptr keeps the connection alive for as long as the handler holds the body.
  Result<size_t> read(std::span<char> out) override { return conn_->read_body_sync(out); }

 private:
  std::shared_ptr<Connection> conn_;
};

}  // namespace

// ---- Lifetime ----

Connection::Connection(tcp::socket socket, ServerState& state)
    : state_(state), socket_(std::move(socket)), timer_(socket_.get_executor()) {
  // When the peer address cannot be read, remote_ and client_ stay empty and the connection goes
  // on.
  ErrorCode ec;
  auto ep = socket_.remote_endpoint(ec);
  if (!ec) {
    remote_ = endpoint_text(ep);
    client_ = client_network(ep.address().to_string());
  }
  socket_.set_option(tcp::no_delay(true), ec);
}

Connection::~Connection() { state_.remove(this); }

void Connection::start() {
  // A server already stopping closes the connection before any read is started.
  state_.add(this, weak_from_this());
  {
    std::lock_guard lock(state_.mu);
    if (state_.stopping) stopping_ = true;
  }
  // Posted so the first read starts on the socket's executor, where the completion handlers also
  // run.
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    if (self->stopping_) return self->close_now();
    self->wait_first_byte(self->state_.options.read_header_timeout);
  });
}

void Connection::begin_shutdown() {
  stopping_ = true;
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    // Only an idle connection closes at once; one mid-request finishes its response, then
    // after_response() sees stopping_ and lingers.
    if (self->phase_ == Phase::kIdle) self->close_now();
  });
}

void Connection::force_close() {
  asio::post(socket_.get_executor(), [self = shared_from_this()] { self->close_now(); });
}

void Connection::close_if_idle() {
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    if (self->phase_ == Phase::kIdle) self->close_now();
  });
}

bool Connection::must_close() const {
  // The connection cannot be reused when the server stops, the body read failed, or the body is
  // neither finished nor wholly in the buffer; ConnWriter turns this into Connection: close.
  return stopping_ || body_failed_ || (!body_done_ && !body_buffered_);
}

void Connection::close_now() {
  // Later calls return here, so closing twice does no harm.
  if (phase_ == Phase::kClosed) return;
  phase_ = Phase::kClosed;
  closed_ = true;
  ErrorCode ec;
  timer_.cancel();
  socket_.shutdown(tcp::socket::shutdown_both, ec);
  socket_.close(ec);
  // Cancelling the request context tells a running handler that its connection is gone.
  if (req_ctx_) req_ctx_->cancel();
}

// ---- Deadlines ----

// The timer is only ever moved earlier: a deadline that moves later is found when the timer
// fires, which then re-arms for what is left. This keeps timer updates off the per-request
// path, as deadlines nearly always move forward.
void Connection::arm_timer() {
  // The target is the earliest deadline among the read and write in progress.
  auto t = Clock::time_point::max();
  if (reading_) t = std::min(t, read_deadline_);
  if (writing_) t = std::min(t, write_deadline_);
  // E.g. with the timer at 10s, a 5s deadline re-arms it; a 20s deadline leaves it, and on_timer()
  // re-arms when it fires.
  if (t >= armed_ || phase_ == Phase::kClosed) return;
  armed_ = t;
  timer_.expires_at(t);
  timer_.async_wait([self = shared_from_this()](ErrorCode ec) {
    // A wait that was cancelled or replaced by expires_at() completes with an error; only a real
    // expiry checks the deadlines.
    if (!ec) self->on_timer();
  });
}

void Connection::on_timer() {
  // Cleared first, so arm_timer() below can set any later deadline.
  armed_ = Clock::time_point::max();
  auto now = Clock::now();
  if ((reading_ && now >= read_deadline_) || (writing_ && now >= write_deadline_)) {
    timed_out_ = true;
    close_now();
    return;
  }
  // A deadline moved later leaves time, and the timer re-arms for what remains; with nothing in
  // progress the target stays at max and no wait starts.
  arm_timer();
}

Error Connection::io_error(const ErrorCode& ec, std::string_view what) const {
  // After a timeout the socket error is only the cancellation, so "i/o timeout" names the real
  // cause.
  if (timed_out_) return Error(fmt::format("{}: i/o timeout", what));
  return Error(fmt::format("{}: {}", what, ec.message()));
}

// ---- Handling requests ----

bool Connection::keep_alive_asked(const Request& req) {
  auto conn = req.headers.get("Connection");
  // HTTP/1.1 keeps alive unless "close" is given; HTTP/1.0 only when "keep-alive" is asked.
  return req.version >= 11 ? !has_token(conn, "close") : has_token(conn, "keep-alive");
}

void Connection::log_failure(const Request& req, std::exception_ptr e) const {
  try {
    std::rethrow_exception(std::move(e));
  } catch (const std::exception& x) {
    state_.log(
        fmt::format("http: handler for {} {} failed: {}", req.method, req.raw_path, x.what()));
  } catch (...) {
    state_.log(fmt::format("http: handler for {} {} failed", req.method, req.raw_path));
  }
}

// ---- Reading requests ----

void Connection::wait_first_byte(Clock::duration limit) {
  phase_ = Phase::kIdle;
  // Pipelined bytes already buffered start the next header at once, without reading.
  if (buffer_.size() > 0) return read_header();
  // A waiting connection keeps only a small buffer: with many kept-alive connections, larger
  // ones would be most of the server's memory. Most requests fit; longer ones are read on.
  if (buffer_.capacity() > kFirstRead) buffer_.shrink_to_fit();
  reading_ = true;
  read_deadline_ = Clock::now() + limit;
  arm_timer();
  socket_.async_read_some(buffer_.prepare(kFirstRead),
                          [self = shared_from_this()](ErrorCode ec, size_t n) {
                            self->reading_ = false;
                            // A read error or end of stream while waiting simply closes; nothing
                            // is answered.
                            if (ec || self->phase_ == Phase::kClosed) return self->close_now();
                            self->buffer_.commit(n);
                            self->read_header();
                          });
}

void Connection::read_header() {
  // During shutdown a kept-alive connection with nothing buffered closes instead of reading
  // another request; the first request is still read.
  if (stopping_ && !first_request_ && buffer_.size() == 0) return close_now();
  phase_ = Phase::kHeader;
  auto now = Clock::now();
  request_deadline_ = now + state_.options.read_timeout;
  // The header must arrive within read_header_timeout, and never past the whole request's
  // read_timeout.
  read_deadline_ = std::min(now + state_.options.read_header_timeout, request_deadline_);
  reading_ = true;
  arm_timer();
  const Options& o = state_.options;
  parser_.emplace(buffer_, o.max_header_bytes, o.max_field_bytes, o.max_header_bytes);
  http::async_read_header(socket_, buffer_, *parser_,
                          [self = shared_from_this()](ErrorCode ec, size_t) {
                            self->reading_ = false;
                            self->on_header(ec);
                          });
}

void Connection::on_header(ErrorCode ec) {
  if (phase_ == Phase::kClosed) return;
  if (ec) {
    // Errors from the HTTP parser share this category; any other category is a socket error.
    static const auto& http_category = http::make_error_code(http::error::bad_method).category();
    // 431 answers a header over the size limits.
    if (ec == http::error::header_limit) return send_error(431, "");
    if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
        ec.category() != http_category) {
      return close_now();  // the client went away or missed the deadline
    }
    return send_error(400, "");
  }
  first_request_ = false;
  Request req;
  req.method = std::move(parser_->method);
  req.target = std::move(parser_->target);
  req.version = parser_->version;
  req.headers = std::move(parser_->headers);
  // Only HTTP/1.0 and HTTP/1.1 are served.
  if (req.version != 10 && req.version != 11) return send_error(505, "");
  size_t hosts = req.headers.values("Host").size();
  if (hosts > 1) return send_error(400, "too many Host headers");
  // A Host header is required in HTTP/1.1 and optional in HTTP/1.0; more than one is refused in
  // both.
  if (hosts == 0 && req.version == 11) return send_error(400, "missing required Host header");
  auto te = req.headers.get("Transfer-Encoding");
  if (req.headers.has("Transfer-Encoding")) {
    // HTTP/1.0 has no chunked framing: a message that claims it is framed faultily.
    if (req.version == 10) return send_error(400, "transfer encoding in an HTTP/1.0 request");
    if (!iequals(trim_ows(te), "chunked")) return send_error(501, "unsupported transfer encoding");
    // Both Content-Length and chunked encoding would leave the body length ambiguous, so the
    // request is refused.
    if (req.headers.has("Content-Length")) return send_error(400, "");
  }
  auto target = parse_target(req.target);
  if (!target) return send_error(400, "");
  req.raw_path = std::move(target->raw_path);
  req.path = std::move(target->path);
  req.raw_query = std::move(target->raw_query);
  req.has_raw_path = target->has_raw_path;
  // A target in absolute form supplies the host, which then takes precedence over the Host header.
  req.host = target->host.empty() ? std::string(req.headers.get("Host")) : target->host;
  if (!valid_host_header(req.host)) return send_error(400, "malformed Host header");
  req.remote_addr = remote_;
  if (parser_->chunked()) {
    req.content_length.reset();
  } else {
    // Without chunked encoding or a Content-Length the body is empty, length 0.
    req.content_length = parser_->content_length().value_or(0);
  }
  // Only HTTP/1.1 honours Expect: 100-continue; the client then waits for the interim response
  // before sending its body.
  expect_continue_ = req.version == 11 && iequals(req.headers.get("Expect"), "100-continue");
  dispatch(std::move(req));
}

void Connection::dispatch(Request req) {
  phase_ = Phase::kActive;
  // The write deadline starts when handling starts, so the handler's own time counts against it.
  write_deadline_ = Clock::now() + state_.options.write_timeout;
  // Body reads share the deadline that began with the header.
  read_deadline_ = request_deadline_;
  continue_sent_ = false;
  body_done_ = parser_->is_done();
  body_failed_ = false;
  // A body that has all arrived can be skipped after the answer; one still arriving cannot.
  body_buffered_ = body_done_ || (req.content_length && buffer_.size() >= *req.content_length);
  if (!body_done_) {
    auto ticket = state_.bodies.admit(client_);
    // A refused request gets 503 with its body unread, and send_error() closes the connection.
    if (!ticket) return send_error(503, "too many request bodies in flight");
    ticket_ = std::move(*ticket);
  }
  req_ctx_ = Context::background();  // a root of its own: children of a long-lived parent pile up
  req.ctx = *req_ctx_;
  // The quick handler runs on the I/O thread only when no body is outstanding; if it declines,
  // handling continues below.
  if (body_done_ && state_.options.quick_handler && answer_quickly(req)) return;
  // A declared body up to max_buffered_body is read whole before the handler runs; a chunked or
  // longer one is streamed through ConnBody.
  if (!body_done_ && req.content_length &&
      *req.content_length <= state_.options.max_buffered_body) {
    return receive_body(std::move(req));
  }
  if (!body_done_) req.body = std::make_shared<ConnBody>(shared_from_this());
  submit(std::move(req));
}

void Connection::submit(Request req) {
  // With the body complete, a read is started so a client that closes or pipelines during the
  // handler is noticed.
  if (body_done_ && phase_ != Phase::kClosed) start_background_read();
  state_.pool.submit([self = shared_from_this(), r = std::move(req)]() mutable {
    self->run_handler(std::move(r));
  });
}

void Connection::receive_body(Request req) {
  // The buffer is sized to the declared length; the parser fills it and parser_->body.size counts
  // the space left.
  received_.assign(static_cast<size_t>(*req.content_length), '\0');
  pending_ = std::move(req);
  parser_->body = {received_.data(), received_.size()};
  reading_ = true;
  // Body reading has its own timeout, capped by the request deadline.
  read_deadline_ = std::min(request_deadline_, Clock::now() + state_.options.body_read_timeout);
  arm_timer();
  if (!expect_continue_) return receive_step({});
  // The client waits for leave to send: give it at once, the body being short.
  continue_sent_ = true;
  asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                    [self = shared_from_this()](ErrorCode ec, size_t) {
                      if (ec) return self->body_received(ec);
                      self->receive_step({});
                    });
}

void Connection::receive_step(ErrorCode ec) {
  // need_buffer only reports that the body space is used up, not a failure; is_done() decides
  // whether to read on.
  if (ec == http::error::need_buffer) ec = {};
  if (!ec && !parser_->is_done() && phase_ != Phase::kClosed) {
    http::async_read_some(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](ErrorCode e, size_t) { self->receive_step(e); });
    return;
  }
  body_received(ec);
}

void Connection::body_received(ErrorCode ec) {
  reading_ = false;
  // Bytes received are the space used: e.g. 1000 allocated with 200 left gives 800.
  size_t got = received_.size() - parser_->body.size;
  parser_->body = {};
  received_.resize(got);
  ticket_.add_bytes(got);
  std::optional<Error> failure;
  // Stopping before the body's end counts as a failure even without an error code.
  if (!ec && !parser_->is_done()) ec = asio::error::not_connected;
  if (ec) {
    body_failed_ = true;
    failure = body_error(ec);
  } else {
    body_done_ = true;
  }
  Request req = std::move(*pending_);
  pending_.reset();
  // The handler gets the received bytes and any failure as its body.
  req.body = memory_body(std::move(received_), std::move(failure));
  received_ = std::string();
  submit(std::move(req));
}

Error Connection::body_error(const ErrorCode& ec) const {
  // A timeout is reported as such; otherwise an early close reads as "unexpected EOF".
  if (!timed_out_ && (ec == http::error::partial_message || ec == asio::error::eof)) {
    return Error("unexpected EOF");
  }
  return io_error(ec, "read body");
}

bool Connection::answer_quickly(Request& req) {
  std::string rest;
  bool keep = true;
  {
    // The writer holds its output, so the quick handler never blocks the I/O thread on a write.
    ConnWriter w(*this, req.method == "HEAD", req.version, keep_alive_asked(req), true);
    bool answered = true;
    try {
      answered = state_.options.quick_handler(req, w);
    } catch (...) {
      log_failure(req, std::current_exception());
      w.fail_internal();
    }
    // A handler that declines having written nothing leaves the request to the regular handler;
    // one that set a status or wrote bytes counts as answered.
    if (!answered && w.status() == 0 && w.bytes_written() == 0) return false;
    keep = w.finish(rest);
  }
  write_final(std::move(rest), keep);
  return true;
}

void Connection::run_handler(Request req) {
  bool keep = true;
  std::string rest;
  {
    // Runs on a pool thread; this writer writes through the connection's synchronous calls as the
    // response grows.
    ConnWriter w(*this, req.method == "HEAD", req.version, keep_alive_asked(req));
    try {
      state_.handler(req, w);
    } catch (...) {
      log_failure(req, std::current_exception());
      w.fail_internal();
    }
    // A client still waiting for 100 Continue may yet send the body the handler never asked for,
    // so the connection cannot carry another request.
    if (expect_continue_ && !continue_sent_ && !body_done_) w.close_after();
    keep = w.finish(rest);
  }
  // Dropping the body and releasing the ticket here frees the gate's slot as soon as the handler
  // is done, before the final write.
  req.body.reset();
  ticket_.release();
  // The last bytes are written from the socket's executor, not from the pool thread.
  asio::post(socket_.get_executor(),
             [self = shared_from_this(), keep, rest = std::move(rest)]() mutable {
               self->write_final(std::move(rest), keep);
             });
}

void Connection::write_final(std::string bytes, bool keep_alive) {
  if (bytes.empty() || phase_ == Phase::kClosed) return after_response(keep_alive);
  // A response finished after the write deadline is not sent; the connection closes as timed out.
  if (Clock::now() >= write_deadline_) {
    timed_out_ = true;
    return close_now();
  }
  final_ = std::move(bytes);
  writing_ = true;
  arm_timer();
  asio::async_write(socket_, asio::buffer(final_),
                    [self = shared_from_this(), keep_alive](ErrorCode ec, size_t) {
                      self->writing_ = false;
                      std::string().swap(self->final_);  // not kept while the client is idle
                      if (ec) return self->close_now();
                      self->after_response(keep_alive);
                    });
}

void Connection::after_response(bool keep_alive) {
  if (req_ctx_) req_ctx_->cancel();
  req_ctx_.reset();
  if (phase_ == Phase::kClosed) return;
  if (!keep_alive || stopping_ || close_after_) return linger();
  // A request whose body the handler left unread keeps its connection only when the rest of
  // the body has already arrived.
  if (!parser_->is_done() && !skip_buffered_body()) return linger();
  next_request();
}

void Connection::next_request() {
  phase_ = Phase::kIdle;
  // A read started during the handler is still outstanding and will carry the next request, so
  // only the idle deadline is set here.
  if (bg_reading_) {
    reading_ = true;
    read_deadline_ = Clock::now() + state_.options.idle_timeout;
    arm_timer();
    return;  // the background read continues the connection
  }
  wait_first_byte(state_.options.idle_timeout);
}

void Connection::start_background_read() {
  if (buffer_.size() > 0 || bg_reading_) return;  // pipelined bytes wait in the buffer
  bg_reading_ = true;
  socket_.async_read_some(buffer_.prepare(4096),
                          [self = shared_from_this()](ErrorCode ec, size_t n) {
                            self->bg_reading_ = false;
                            if (self->phase_ == Phase::kClosed) return;
                            // While lingering, bytes that arrive are dropped and lingering
                            // continues.
                            if (self->phase_ == Phase::kLingering) {
                              if (ec) return self->close_now();
                              self->buffer_.commit(n);
                              self->buffer_.consume(self->buffer_.size());
                              return self->linger();
                            }
                            bool idle = self->phase_ == Phase::kIdle;
                            if (idle) self->reading_ = false;
                            // The client closed or the read failed during the request: its context
                            // is cancelled and close_after_ makes after_response() linger; an idle
                            // connection closes at once.
                            if (ec) {
                              if (self->req_ctx_) self->req_ctx_->cancel();
                              self->close_after_ = true;
                              if (idle) self->close_now();
                              return;
                            }
                            self->buffer_.commit(n);
                            // Bytes arriving while idle start the next request; while the request
                            // is still active they wait in the buffer until next_request().
                            if (idle) self->read_header();
                          });
}

// Consumes what is left of the request body from bytes already received, without reading the
// socket: true when the body ended there. A body still arriving is never waited for, so a
// client cannot hold the connection by sending an unread body slowly.
bool Connection::skip_buffered_body() {
  uint64_t skipped = 0;
  while (!parser_->is_done() && skipped <= kMaxSkip) {
    std::span<char> scratch = discard_buffer();
    parser_->body = {scratch.data(), scratch.size()};
    ErrorCode ec;
    // The parser decodes body bytes, chunk framing included, from buffer_ into scratch, whose
    // contents are then dropped.
    size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    size_t got = scratch.size() - parser_->body.size;
    skipped += got;
    // need_buffer means scratch is full; another pass takes more.
    if (ec == http::error::need_buffer) continue;
    // A parse error, or a pass that consumed and produced nothing, ends the skip.
    if (ec || (used == 0 && got == 0)) break;
  }
  return parser_->is_done();
}

// ---- Errors and closing ----

void Connection::send_error(int status, std::string_view detail) {
  // Marked active so close_if_idle() and begin_shutdown() do not close it while the error goes
  // out.
  phase_ = Phase::kActive;
  std::string text = fmt::format("{} {}", status, status_text(status));
  if (!detail.empty()) text += fmt::format(": {}", detail);
  // The error response always closes and carries a plain-text body with an exact length.
  error_text_ = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
      "Content-Length: {}\r\n\r\n{}",
      status, status_text(status), text.size(), text);
  writing_ = true;
  write_deadline_ = Clock::now() + state_.options.write_timeout;
  arm_timer();
  asio::async_write(socket_, asio::buffer(error_text_),
                    [self = shared_from_this()](ErrorCode ec, size_t) {
                      self->writing_ = false;
                      if (ec) return self->close_now();
                      self->linger();
                    });
}

// Half-closes and reads what the client still sends for a moment, so that unread request
// bytes do not turn the close into a reset that could destroy the response in flight.
void Connection::linger() {
  if (phase_ == Phase::kClosed) return;
  ErrorCode ec;
  if (phase_ != Phase::kLingering) {
    phase_ = Phase::kLingering;
    // Only the first call half-closes and sets the linger deadline; later calls just read again.
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    reading_ = true;
    read_deadline_ = Clock::now() + kLinger;
    arm_timer();
  }
  if (bg_reading_) return;  // its completion closes the connection
  std::span<char> scratch = discard_buffer();
  socket_.async_read_some(asio::buffer(scratch.data(), scratch.size()),
                          [self = shared_from_this()](ErrorCode e, size_t) {
                            // End of stream, an error or the timer closing the socket ends
                            // lingering; data keeps it going until then.
                            if (e) return self->close_now();
                            self->linger();
                          });
}

}  // namespace plim::httpd::detail
