#include "httpd/host.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace plim::httpd {

std::string_view host_part(std::string_view hostport) {
  if (hostport.starts_with('[')) {
    size_t close = hostport.find(']');
    return close == std::string_view::npos ? hostport : hostport.substr(1, close - 1);
  }
  size_t colon = hostport.rfind(':');
  if (colon != std::string_view::npos && hostport.find(':') == colon) {
    return hostport.substr(0, colon);
  }
  return hostport;
}

std::optional<HostPort> split_host_port(std::string_view hostport) {
  HostPort out;
  std::string_view rest;
  if (hostport.starts_with('[')) {
    size_t close = hostport.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.host = hostport.substr(1, close - 1);
    rest = hostport.substr(close + 1);
  } else {
    size_t colon = hostport.find(':');
    out.host = hostport.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : hostport.substr(colon);
  }
  if (rest.empty()) return out;
  if (rest.front() != ':') return std::nullopt;
  out.port = rest.substr(1);
  if (out.port.empty() || out.port.size() > 5) return std::nullopt;
  for (char c : out.port) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return out;
}

bool is_loopback_ip(std::string_view text) {
  std::string s(text);
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
  }
  return false;
}

bool is_local_host(std::string_view host) {
  auto parts = split_host_port(host);
  if (!parts) return false;
  std::string_view name = parts->host;
  if (name.size() == 9) {
    bool localhost = true;
    for (size_t i = 0; i < 9; ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      localhost = localhost && c == "localhost"[i];
    }
    if (localhost) return true;
  }
  return is_loopback_ip(name);
}

bool is_loopback_peer(std::string_view remote_addr) {
  auto parts = split_host_port(remote_addr);
  return parts && !parts->port.empty() && is_loopback_ip(parts->host);
}

}  // namespace plim::httpd
