// The whole request path, bytes in and answer out: each input is sent over a real loopback
// connection to one server (started once), the sending side is closed, and the answer is read
// to the end. The handlers read bodies, forms and cookies, answer with headers taken from the
// request and serve a 100 KB body with byte ranges, so the parser, the header containers,
// the body readers and the response writer all see hostile bytes. A crash, a hang past the
// server's deadlines, or an answer that does not begin with a status line fails.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "httpd/cookie.h"
#include "httpd/form.h"
#include "httpd/request.h"
#include "httpd/response.h"
#include "httpd/serve_content.h"
#include "httpd/server.h"

using namespace plim::httpd;
using namespace std::chrono_literals;

namespace {

const std::string& asset() {
  static const std::string bytes = [] {
    std::string s(100 * 1024, 'x');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
  }();
  return bytes;
}

void handle(Request& r, ResponseWriter& w) {
  if (r.path == "/body") {
    auto body = read_body(r, 1 << 20);
    if (!body) return http_error(w, body.error().message(), 400);
    (void)w.write(*body);
  } else if (r.path == "/form") {
    auto body = read_body(r, 1 << 16);
    auto form = body ? parse_urlencoded(*body) : parse_urlencoded("");
    w.headers().set("X-Fields", form ? std::to_string(form->fields().size()) : "bad");
    (void)w.write("ok");
  } else if (r.path.starts_with("/file")) {
    w.headers().set("ETag", "\"v1\"");
    serve_content(r, w, "file.txt", std::nullopt, MemoryContent(asset()));
  } else {
    for (const auto& [name, value] : parse_cookie_header(r.headers)) {
      w.headers().add("Set-Cookie", name + "=" + value);
    }
    w.headers().set("X-Echo", r.headers.get("X-Echo"));
    w.write_header(r.method == "POST" ? 405 : 200);
    (void)w.write(r.target);
  }
}

bool quick(Request& r, ResponseWriter& w) {
  if (r.path != "/quick") return false;
  w.headers().set("Content-Type", "text/plain");
  (void)w.write("quick");
  return true;
}

struct Fixture {
  Fixture() {
    Options o;
    o.read_header_timeout = 300ms;
    o.read_timeout = 600ms;
    o.write_timeout = 600ms;
    o.idle_timeout = 300ms;
    o.quick_handler = quick;
    server = std::move(*Server::listen(o, handle));
    thread = std::thread([this] { (void)server->serve(); });
  }
  std::unique_ptr<Server> server;
  std::thread thread;
};

Fixture& fixture() {
  static Fixture* f = new Fixture();  // lives for the whole run
  return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = fixture();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(f.server->port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return 0;
  }
  // Send and read at once: a server that answers early must not block the sender.
  std::string answer;
  size_t sent = 0;
  bool shut = false;
  auto deadline = std::chrono::steady_clock::now() + 5s;
  char buf[65536];
  while (true) {
    if (std::chrono::steady_clock::now() > deadline) __builtin_trap();  // the server hung
    if (sent == size && !shut) {
      shutdown(fd, SHUT_WR);
      shut = true;
    }
    pollfd p{fd, static_cast<short>(POLLIN | (shut ? 0 : POLLOUT)), 0};
    if (poll(&p, 1, 100) <= 0) continue;
    if ((p.revents & POLLOUT) != 0 && !shut) {
      ssize_t n = send(fd, data + sent, std::min<size_t>(size - sent, 65536), MSG_NOSIGNAL);
      if (n < 0) {
        shutdown(fd, SHUT_WR);
        shut = true;
      } else {
        sent += static_cast<size_t>(n);
      }
    }
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      answer.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  if (!answer.empty() && !answer.starts_with("HTTP/1.1 ")) __builtin_trap();
  return 0;
}
