// A raw HTTP/1.1 client for the server tests: writes bytes as given and parses what comes
// back, so that malformed requests and slow clients can be played exactly.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "httpd/headers.h"
#include "httpd/server.h"

namespace plim::httpd::testing {

struct Response {
  int status = 0;
  Headers headers;
  std::string body;
};

class Client {
 public:
  explicit Client(uint16_t port);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool send(std::string_view bytes);
  // Reads one response; nullopt when the connection ended first or the bytes are no HTTP.
  // `head`: the response to a HEAD request (no body follows).
  std::optional<Response> read(bool head = false);
  // True when the server closed the connection (read gives end of stream or a reset) before
  // sending anything more; waits at most the socket's 10 s safety limit.
  bool closed();
  void close_write();
  [[nodiscard]] int fd() const { return fd_; }

 private:
  bool fill();
  int fd_ = -1;
  std::string buf_;
};

// A running server for one test: serve() runs on a thread; the destructor shuts it down.
class TestServer {
 public:
  TestServer(Handler handler, Options options = {});
  ~TestServer();
  Server& server() { return *server_; }
  [[nodiscard]] uint16_t port() const { return server_->port(); }
  // Waits for serve() and returns its result (after shutdown() or close()).
  Error join();

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::optional<Error> result_;
};

// One request on a fresh connection.
std::optional<Response> fetch(uint16_t port, std::string_view request, bool head = false);

}  // namespace plim::httpd::testing
