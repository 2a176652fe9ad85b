// A visitor's browser for the contact-form tests: one HTTP/1.1 request over a fresh
// connection to 127.0.0.1:port, sent from a chosen loopback address (127.0.0.2 and up are
// distinct clients to the server).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace plim::contact::testing {

struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

struct Visit {
  std::string from = "127.0.0.1";  // the client's address
  std::string method = "POST";
  std::string target = "/_plim/contact";
  std::string host = {};          // empty: 127.0.0.1:<port>
  std::string origin = "(site)";  // "(site)": http:// + host; empty: no Origin header
  std::string content_type = "application/x-www-form-urlencoded";  // empty: none
  std::string body = {};
  std::vector<std::string> extra_headers = {};
};

inline Reply visit(int port, const Visit& v) {
  Reply reply;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, v.from.c_str(), &local.sin_addr);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return reply;
  }
  std::string host = v.host.empty() ? "127.0.0.1:" + std::to_string(port) : v.host;
  std::string req =
      v.method + " " + v.target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
  if (v.origin == "(site)") {
    req += "Origin: http://" + host + "\r\n";
  } else if (!v.origin.empty()) {
    req += "Origin: " + v.origin + "\r\n";
  }
  if (!v.content_type.empty()) req += "Content-Type: " + v.content_type + "\r\n";
  for (const auto& h : v.extra_headers) req += h + "\r\n";
  if (v.method == "POST" || !v.body.empty()) {
    req += "Content-Length: " + std::to_string(v.body.size()) + "\r\n";
  }
  req += "\r\n" + v.body;
  for (size_t sent = 0; sent < req.size();) {
    ssize_t n = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  char buf[8192];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 30000) > 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos || raw.size() < 12) return reply;
  reply.status = std::stoi(raw.substr(9, 3));
  size_t pos = raw.find("\r\n") + 2;
  while (pos < head_end) {
    size_t eol = raw.find("\r\n", pos);
    std::string line = raw.substr(pos, eol - pos);
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t value = line.find_first_not_of(' ', colon + 1);
    reply.headers[name] = value == std::string::npos ? "" : line.substr(value);
    pos = eol + 2;
  }
  reply.body = raw.substr(head_end + 4);
  if (reply.headers["transfer-encoding"] == "chunked") {
    std::string plain;
    size_t at = 0;
    while (at < reply.body.size()) {
      size_t eol = reply.body.find("\r\n", at);
      if (eol == std::string::npos) break;
      size_t len = std::stoul(reply.body.substr(at, eol - at), nullptr, 16);
      if (len == 0) break;
      plain += reply.body.substr(eol + 2, len);
      at = eol + 2 + len + 2;
    }
    reply.body = plain;
  }
  return reply;
}

}  // namespace plim::contact::testing
