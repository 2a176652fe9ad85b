// One accepted TCP connection (internal).
//
// Every member marked [loop] is touched only by handlers running on the connection's event
// loop, which one I/O thread runs. The handler's worker thread talks to the connection only
// through the *_sync calls, which post work to the loop and wait for its completion; at most
// one worker uses a connection at a time (requests on a connection are handled in order).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "base/context.h"
#include "httpd/request.h"
#include "httpd/request_parser.h"
#include "httpd/server_state.h"

namespace plim::httpd::detail {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // The most a read of the socket adds to the connection's buffer (Beast's read size).
  static constexpr size_t kReadChunk = 65536;
  // The buffer a connection waiting for its next request reads into.
  static constexpr size_t kFirstRead = 1024;
  // The interim answer to "Expect: 100-continue", sent before the body is read.
  static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

  Connection(tcp::socket socket, ServerState& state);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Registers with the server and starts reading the first request.
  void start();
  // Graceful: close now when idle, else after the current response.
  void begin_shutdown();
  // Closes the socket at once; pending and later operations fail.
  void force_close();
  // Closes the connection if it is waiting for a request (descriptors are running short).
  void close_if_idle();

  // --- Worker side (the thread running this connection's handler). ---
  Result<size_t> read_body_sync(std::span<char> out);
  Status write_sync(std::span<const asio::const_buffer> buffers);
  void set_read_deadline_sync(Clock::time_point t);
  void set_write_deadline_sync(Clock::time_point t);
  // Whether this response must close the connection (the server is shutting down, the
  // request body could not be read, or it is unread and still arriving).
  [[nodiscard]] bool must_close() const;

 private:
  enum class Phase { kIdle, kHeader, kActive, kLingering, kClosed };

  // Completion hand-off from the loop to the waiting worker.
  struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    ErrorCode ec;
    size_t n = 0;
    void reset();
    void complete(ErrorCode e, size_t count);
    void wait();
  };

  void wait_first_byte(Clock::duration limit);
  void read_header();
  void on_header(ErrorCode ec);
  void dispatch(Request req);
  // Receives a short body whole on this loop (the request waits in pending_), then submits.
  void receive_body(Request req);
  void receive_step(ErrorCode ec);
  void body_received(ErrorCode ec);
  // Hands the request to a worker thread.
  void submit(Request req);
  // What a failed body read reports to the handler.
  Error body_error(const ErrorCode& ec) const;
  // Offers the request to the quick handler on this loop; true when it answered.
  bool answer_quickly(Request& req);
  void run_handler(Request req);
  static bool keep_alive_asked(const Request& req);
  void log_failure(const Request& req, std::exception_ptr e) const;
  // Sends the last bytes of a response, then goes on with the connection.
  void write_final(std::string bytes, bool keep_alive);
  void after_response(bool keep_alive);
  void next_request();
  void start_background_read();
  bool skip_buffered_body();
  void body_step(ErrorCode ec, std::span<char> out);
  void send_error(int status, std::string_view detail);
  void linger();
  void close_now();
  void arm_timer();
  void on_timer();
  Error io_error(const ErrorCode& ec, std::string_view what) const;

  ServerState& state_;
  tcp::socket socket_;
  asio::steady_timer timer_;                // [loop]
  boost::beast::flat_buffer buffer_;        // [loop]
  std::optional<RequestParser> parser_;     // [loop]
  Phase phase_ = Phase::kIdle;              // [loop]
  bool first_request_ = true;               // [loop]
  bool reading_ = false, writing_ = false;  // [loop] an op with a deadline runs
  bool bg_reading_ = false;                 // [loop]
  bool timed_out_ = false;                  // [loop]
  bool close_after_ = false;                // [loop]
  Clock::time_point read_deadline_{}, write_deadline_{}, request_deadline_{};  // [loop]
  Clock::time_point armed_ = Clock::time_point::max();                         // [loop]
  std::optional<Context> req_ctx_;                                             // [loop]
  std::optional<Request> pending_;  // [loop] a request whose body is being received
  std::string received_;            // [loop] that body
  std::string remote_;
  std::string client_;      // the peer's network (client_network), which the body gate counts by
  std::string error_text_;  // [loop] keeps send_error's bytes
  std::string final_;       // [loop] the last bytes of a response

  // The request's place among the bodies in flight: taken on the loop before the body is
  // read, handed with the request to its worker, released there once the handler returned.
  BodyGate::Ticket ticket_;

  // Worker side.
  Waiter waiter_;
  bool expect_continue_ = false;  // set before dispatch, then worker-only
  bool body_buffered_ = false;    // set before dispatch: the whole body had arrived
  bool continue_sent_ = false;    // set on the loop before the handler runs, then worker-only
  std::atomic<bool> body_done_{false};
  std::atomic<bool> closed_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> body_failed_{false};
};

}  // namespace plim::httpd::detail
