/*
 * Implements the raw test client and the threaded test server that the server tests share. A
 * Client connects to the loopback address, writes bytes exactly as given, and keeps whatever it
 * receives in buf_ across calls, so bytes past one response stay there for the next read() or
 * closed(). read() first takes the header block, then frames the body by chunked encoding, by
 * Content-Length, or by the end of the stream. TestServer starts serve() on its own thread and
 * stores the result, which join() hands back after another thread has stopped the server.
 */
#include "client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <charconv>
#include <stdexcept>

namespace plim::httpd::testing {

Client::Client(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval tv{10, 0};  // a safety limit so that a broken server fails the test, not hangs it
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The client always connects to 127.0.0.1. A refused connection throws, so a test that cannot
  // connect fails at once rather than reading from an unconnected socket.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    throw std::runtime_error("connect failed");
  }
}

Client::~Client() {
  if (fd_ >= 0) ::close(fd_);
}

bool Client::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a write to a peer that has gone away return an error instead of raising
    // SIGPIPE, which would kill the whole test process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Client::close_write() { ::shutdown(fd_, SHUT_WR); }

bool Client::fill() {
  char tmp[65536];
  ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
  if (n <= 0) return false;
  buf_.append(tmp, static_cast<size_t>(n));
  return true;
}

// Bytes that are already buffered show that the server sent more, so the method answers false
// without touching the socket.
bool Client::closed() {
  if (!buf_.empty()) return false;
  char c;
  ssize_t n = ::recv(fd_, &c, 1, 0);
  if (n == 0) return true;
  return n < 0 && (errno == ECONNRESET || errno == EPIPE);
}

std::optional<Response> Client::read(bool head) {
  size_t end;
  while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return std::nullopt;
  }
  std::string block = buf_.substr(0, end);
  buf_.erase(0, end + 4);
  Response r;
  size_t eol = block.find("\r\n");
  std::string line = block.substr(0, eol);
  // The status code sits at offsets 9 to 11 of a line such as "HTTP/1.1 404 Not Found", which
  // makes 12 characters the shortest acceptable status line.
  if (line.size() < 12 || !line.starts_with("HTTP/1.")) return std::nullopt;
  r.status = std::stoi(line.substr(9, 3));
  std::string_view rest = eol == std::string::npos ? "" : std::string_view(block).substr(eol + 2);
  while (!rest.empty()) {
    size_t e = rest.find("\r\n");
    std::string_view l = rest.substr(0, e);
    size_t colon = l.find(':');
    r.headers.add(l.substr(0, colon), trim_ows(l.substr(colon + 1)));
    rest = e == std::string_view::npos ? "" : rest.substr(e + 2);
  }
  // A 1xx interim response is dropped. The recursive call then parses the next header block, which
  // the erase above has already brought to the front of buf_.
  if (r.status < 200) return read(head);  // skip interim responses
  if (head || r.status == 204 || r.status == 304) return r;
  if (iequals(r.headers.get("Transfer-Encoding"), "chunked")) {
    for (;;) {
      size_t le;
      while ((le = buf_.find("\r\n")) == std::string::npos) {
        if (!fill()) return std::nullopt;
      }
      size_t size = 0;
      // The chunk size is hexadecimal. For "1a\r\n" with le = 2, size is 26, so the loop below
      // waits for 2 + 2 + 26 + 2 = 32 bytes before it copies the data.
      std::from_chars(buf_.data(), buf_.data() + le, size, 16);
      while (buf_.size() < le + 2 + size + 2) {
        if (!fill()) return std::nullopt;
      }
      r.body.append(buf_, le + 2, size);
      buf_.erase(0, le + 2 + size + 2);
      // The zero-size chunk ends the body. Its CRLF has just been erased along with it.
      if (size == 0) return r;
    }
  }
  if (r.headers.has("Content-Length")) {
    size_t n = std::stoull(std::string(r.headers.get("Content-Length")));
    while (buf_.size() < n) {
      if (!fill()) return std::nullopt;
    }
    r.body = buf_.substr(0, n);
    buf_.erase(0, n);
    return r;
  }
  // With neither chunked encoding nor a length, the body runs until the server closes the
  // connection or the receive timeout expires.
  while (fill()) {
  }
  r.body = std::move(buf_);
  buf_.clear();
  return r;
}

TestServer::TestServer(Handler handler, Options options) {
  auto s = Server::listen(std::move(options), std::move(handler));
  if (!s) throw std::runtime_error(s.error().message());
  server_ = std::move(*s);
  thread_ = std::thread([this] { result_ = server_->serve(); });
}

// A server whose thread has already been joined is left alone. Otherwise it gets up to 5 seconds
// to stop gracefully before its thread is joined.
TestServer::~TestServer() {
  if (thread_.joinable()) {
    (void)server_->shutdown(std::chrono::seconds(5));
    thread_.join();
  }
}

Error TestServer::join() {
  thread_.join();
  return *result_;
}

std::optional<Response> fetch(uint16_t port, std::string_view request, bool head) {
  Client c(port);
  if (!c.send(request)) return std::nullopt;
  return c.read(head);
}

}  // namespace plim::httpd::testing
