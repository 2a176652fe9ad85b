#include "e2e_owner/browser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

#include <fmt/format.h>

namespace plim::e2e {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string dechunk(const std::string& body) {
  std::string out;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t eol = body.find("\r\n", pos);
    if (eol == std::string::npos) break;
    size_t n = std::stoul(body.substr(pos, eol - pos), nullptr, 16);
    if (n == 0) break;
    out += body.substr(eol + 2, n);
    pos = eol + 2 + n + 2;
  }
  return out;
}

}  // namespace

std::string Answer::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) return v;
  }
  return "";
}

std::string form_escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

Answer Browser::get(const std::string& target, const std::vector<std::string>& headers) {
  return send("GET", target, headers, "");
}

Answer Browser::post(const std::string& target, const std::string& body, const std::string& type,
                     const std::vector<std::string>& headers) {
  std::vector<std::string> h = headers;
  h.push_back("Origin: http://" + host_);
  h.push_back("Content-Type: " + type);
  return send("POST", target, h, body);
}

Answer Browser::send(const std::string& method, const std::string& target,
                     std::vector<std::string> headers, const std::string& body) {
  Answer a;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (!source.empty()) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      ::close(fd);
      return a;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return a;
  }
  std::string req =
      method + " " + target + " HTTP/1.1\r\nConnection: close\r\nHost: " + host_ + "\r\n";
  std::string jar;
  for (const auto& [k, v] : cookies) jar += (jar.empty() ? "" : "; ") + k + "=" + v;
  if (!jar.empty()) req += "Cookie: " + jar + "\r\n";
  for (const auto& h : headers) req += h + "\r\n";
  if (method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  size_t sent = 0;
  while (sent < req.size()) {
    ssize_t n = ::write(fd, req.data() + sent, req.size() - sent);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  char buf[65536];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 20000) > 0) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos || raw.size() < 12) return a;
  a.status = std::stoi(raw.substr(9, 3));
  size_t pos = raw.find("\r\n") + 2;
  while (pos < head_end) {
    size_t eol = raw.find("\r\n", pos);
    std::string line = raw.substr(pos, eol - pos);
    size_t colon = line.find(':');
    std::string name = lower(line.substr(0, colon));
    std::string value = line.substr(line.find_first_not_of(' ', colon + 1));
    a.headers.emplace_back(name, value);
    if (name == "set-cookie") {
      auto eq = value.find('='), semi = value.find(';');
      std::string cname = value.substr(0, eq);
      if (value.find("Max-Age=0") != std::string::npos) {
        cookies.erase(cname);
      } else {
        cookies[cname] = value.substr(eq + 1, semi - eq - 1);
      }
    }
    pos = eol + 2;
  }
  a.body = raw.substr(head_end + 4);
  if (lower(a.header("transfer-encoding")) == "chunked") a.body = dechunk(a.body);
  return a;
}

}  // namespace plim::e2e
