// The HTTP/1.1 server.
//
//   auto server = Server::listen(options, handler);   // binds at once; port 0 picks one
//   std::thread t([&] { result = (*server)->serve(); });
//   ...
//   auto st = (*server)->shutdown(5s);               // graceful, then forced
//   t.join();                                         // result is server_closed_error()
//
// serve() runs the accept loop and the connections' I/O on `io_threads` threads (the calling
// thread is one of them) and the handlers on a separate pool of worker threads; an optional
// quick handler answers requests that need no blocking work on the I/O threads themselves. Each
// connection has deadlines: reading a request's headers, reading the whole request, writing
// the response (counted from the end of the headers), and waiting idle for the next request
// on a kept-alive connection. A handler may move the read and write deadlines of its own
// request (ResponseWriter::set_read_deadline / set_write_deadline). A connection that misses
// a deadline is closed.
//
// Malformed requests are answered by the server itself with a plain-text 4xx or 5xx and the
// connection is closed: a bad request line or header (400), a Host header or absolute target
// whose port is not digits or whose host is malformed (400, see valid_host_header), obsolete
// line folding in Content-Length or Transfer-Encoding (400), a Transfer-Encoding in an
// HTTP/1.0 request (400),
// headers larger than max_header_bytes or a field name or value larger than max_field_bytes (431),
// an unsupported transfer coding (501), another HTTP version (505). Trailer fields after a chunked
// body are read and dropped, within the same limits.
//
// Request bodies. Every request with a body takes a place among the bodies in flight before
// any of it is read, and keeps it until its handler returns; over max_bodies in total, or
// max_bodies_per_client from one client IP address, the server answers at once with a
// plain-text 503 ("503 Service Unavailable: too many request bodies in flight") and closes
// the connection; no handler sees that request. A body whose declared
// length is at most max_buffered_body is received on the I/O thread, within
// body_read_timeout of the end of the headers, before the handler runs: a client sending
// slowly holds no handler thread, and the handler reads the body from memory. If that body
// does not arrive whole (the client went away or the deadline passed), the handler still
// runs, reading what arrived and then the error as it would from the network, and the
// connection closes (at the deadline, at once). Longer and chunked bodies reach the handler as it
// reads them, bounded by the read deadline as a whole. Once trim_heap_after bytes of bodies have
// arrived, the next request to finish returns the free heap memory to the system (see
// release_free_heap).
//
// A response to a request whose body the handler left unread closes the connection, unless
// the rest of the body had already arrived: a client cannot hold a connection open by sending
// an unread body slowly.
//
// Connections are capped below the process's descriptor limit (an eighth of it, at least 16,
// stays free for the handlers' files). At the cap, or when accepting runs out of descriptors,
// connections waiting idle for a request are closed to make room, and a connection accepted
// at the cap is closed at once instead of waiting unserved.
//
// No exception thrown while reading or answering a request ends the server: handlers' are
// answered with 500, and one escaping the connection's own code closes that connection.
//
// shutdown(), close(), address() and port() may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "httpd/response.h"

namespace plim::httpd {

struct Options {
  using Duration = std::chrono::steady_clock::duration;

  // "host:port" or "[v6]:port"; port 0 picks a free port.
  std::string address = "127.0.0.1:0";
  Duration read_header_timeout = std::chrono::seconds(5);
  Duration read_timeout = std::chrono::seconds(30);
  Duration write_timeout = std::chrono::seconds(30);
  Duration idle_timeout = std::chrono::seconds(30);
  // Request line plus header fields.
  size_t max_header_bytes = 1 << 20;
  // The name, and the value, of one header or trailer field (the most ever accepted).
  size_t max_field_bytes = (64 << 10) - 3;
  // Threads doing socket I/O, and handler threads: min_workers at start, one more (up to
  // max_workers) whenever requests wait and no handler has started for 5 ms, as when every
  // handler blocks on a slow client. Few threads measure fastest on small machines.
  int io_threads = 2;
  int min_workers = 1;
  int max_workers = 256;
  // Request bodies (see above): the longest declared body received before the handler runs
  // (0: every body streams to its handler) and its deadline; how many bodies may be in flight
  // in total and from one client IP address; the body bytes after which the free heap memory
  // is returned to the system (0: never).
  size_t max_buffered_body = 64 << 10;
  Duration body_read_timeout = std::chrono::seconds(10);
  size_t max_bodies = 128;
  size_t max_bodies_per_client = 16;
  size_t trim_heap_after = 16 << 20;
  // Optional. Offered every request without a body, on the I/O thread, before `handler`:
  // it answers what needs no blocking work (pages and files already in memory) and saves the
  // hand-off to a worker thread and back. It returns true when it answered; returning false
  // having written nothing passes the request on to `handler`, which sees it unchanged. It
  // must not block or wait: what it writes is held in memory until it returns, then sent
  // without blocking the thread.
  QuickHandler quick_handler;
  // Receives one line per connection-level problem (a handler that threw, an accept error
  // being retried). Called from I/O and worker threads; may be empty.
  std::function<void(std::string_view)> error_log;
};

// The result of serve() after shutdown() or close(): "http: Server closed".
const Error& server_closed_error();

class Server {
 public:
  // Binds and listens. Errors: a malformed address, or the bind/listen error.
  static Result<std::unique_ptr<Server>> listen(Options options, Handler handler);
  // Closes everything and waits for the handlers still running. serve() must have returned.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The bound address as "ip:port" ("127.0.0.1:43125"), with the real port.
  [[nodiscard]] std::string address() const;
  [[nodiscard]] uint16_t port() const;

  // Serves until shutdown() or close() has finished (every connection closed and every
  // handler returned), or the listener fails. Returns server_closed_error() after a stop,
  // else the accept error. Call once.
  [[nodiscard]] Error serve();

  // Stops accepting, closes idle connections, lets requests in flight finish (their
  // responses carry "Connection: close") and waits up to `limit`. When the limit passes it
  // closes every connection (request contexts are cancelled) and fails with
  // "shutdown limit exceeded; connections closed".
  Status shutdown(std::chrono::steady_clock::duration limit);

  // Stops at once: closes the listener and every connection, cancels request contexts, and
  // waits for the running handlers to return.
  void close();

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace plim::httpd
