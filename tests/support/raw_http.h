// One raw HTTP/1.1 exchange with a server on 127.0.0.1, for end-to-end tests: the request is
// sent as given over a fresh connection, the answer read until the server closes (or stays
// silent for `wait_ms`) and split into status, headers and body.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace plim::testing {

struct RawAnswer {
  int status = 0;                                            // 0 when nothing usable came back
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, in order
  std::string body;

  // The first value of `name` (lower case), or "".
  [[nodiscard]] std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
      if (k == name) return v;
    }
    return "";
  }
};

// Sends `request` to 127.0.0.1:port, from the loopback address `source` when it is not empty
// (127.0.0.2 and up are distinct clients), and returns every byte of the answer; "" when the
// connection could not be made.
inline std::string exchange(int port, const std::string& request, int wait_ms,
                            const std::string& source = "") {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (!source.empty()) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      ::close(fd);
      return "";
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "";
  }
  for (size_t sent = 0; sent < request.size();) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  char buf[65536];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, wait_ms) > 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return raw;
}

// Splits a raw answer; a chunked body is joined when `dechunk`.
inline RawAnswer parse_answer(const std::string& raw, bool dechunk = true) {
  RawAnswer a;
  size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos || raw.size() < 12) return a;
  a.status = std::stoi(raw.substr(9, 3));
  size_t pos = raw.find("\r\n") + 2;
  while (pos < head_end) {
    size_t eol = raw.find("\r\n", pos);
    std::string line = raw.substr(pos, eol - pos);
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t value = line.find_first_not_of(' ', colon + 1);
    a.headers.emplace_back(name, value == std::string::npos ? "" : line.substr(value));
    pos = eol + 2;
  }
  a.body = raw.substr(head_end + 4);
  if (dechunk && a.header("transfer-encoding") == "chunked") {
    std::string plain;
    size_t at = 0;
    while (at < a.body.size()) {
      size_t eol = a.body.find("\r\n", at);
      if (eol == std::string::npos) break;
      size_t len = std::stoul(a.body.substr(at, eol - at), nullptr, 16);
      if (len == 0) break;
      plain += a.body.substr(eol + 2, len);
      at = eol + 2 + len + 2;
    }
    a.body = plain;
  }
  return a;
}

}  // namespace plim::testing
