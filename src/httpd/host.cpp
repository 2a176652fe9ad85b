/*
 * Checks and takes apart the host text that requests carry, and decides whether a name, address or
 * peer means this machine. valid_host_header and host_part work on "host[:port]" or "[v6][:port]"
 * text. split_host_port is the stricter splitter behind is_local_host and is_loopback_peer: when a
 * colon appears, it requires a port of 1 to 5 digits. Address tests go through inet_pton, so only
 * numeric IPv4 and IPv6 forms count as IPs. client_network maps a client address to the key by
 * which clients are grouped.
 */
#include "httpd/host.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace plim::httpd {

namespace {

// Empty text counts as all digits, which lets an empty port through valid_port_suffix.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ":digits" or nothing: what may follow the host.
bool valid_port_suffix(std::string_view rest) {
  return rest.empty() || (rest.front() == ':' && all_digits(rest.substr(1)));
}

// Rejects control bytes, space, DEL and URL delimiters. Bytes 0x80 and above pass, so non-ASCII
// names are not refused here.
bool valid_host_char(unsigned char c, bool bracketed) {
  if (c <= 0x20 || c == 0x7f) return false;
  switch (c) {
    case '/':
    case '\\':
    case '?':
    case '#':
    case '@':
    case '[':
    case ']':
      return false;
    case ':':
      return bracketed;
    default:
      return true;
  }
}

bool valid_host_chars(std::string_view host, bool bracketed) {
  return std::all_of(host.begin(), host.end(), [&](char c) {
    return valid_host_char(static_cast<unsigned char>(c), bracketed);
  });
}

}  // namespace

bool valid_host_header(std::string_view text) {
  // For "[::1]:80", close is 4, so the host checked is "::1" and the rest is ":80". Text after ']'
  // that is not ":digits" fails.
  if (text.starts_with('[')) {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    return valid_host_chars(text.substr(1, close - 1), true) &&
           valid_port_suffix(text.substr(close + 1));
  }
  // Without brackets the first colon ends the host. So "::1" gives an empty host and the rest
  // "::1", whose second colon fails the digit test.
  size_t colon = text.find(':');
  std::string_view host = text.substr(0, colon);
  std::string_view rest = colon == std::string_view::npos ? "" : text.substr(colon);
  return valid_host_chars(host, false) && valid_port_suffix(rest);
}

std::string_view host_part(std::string_view hostport) {
  if (hostport.starts_with('[')) {
    size_t close = hostport.find(']');
    if (close == std::string_view::npos || !valid_port_suffix(hostport.substr(close + 1))) {
      return {};
    }
    return hostport.substr(1, close - 1);
  }
  size_t colon = hostport.find(':');
  if (colon == std::string_view::npos) return hostport;
  if (hostport.find(':', colon + 1) != std::string_view::npos) return hostport;  // bare IPv6
  // For "localhost:80" this returns "localhost"; for "localhost:x" it returns the empty view.
  if (!valid_port_suffix(hostport.substr(colon))) return {};
  return hostport.substr(0, colon);
}

bool is_loopback_ip(std::string_view text) {
  std::string s(text);
  in_addr v4{};
  // ntohl puts the address in host order, so the top byte is the first octet and any 127.x.x.x
  // passes.
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // A mapped address holds its IPv4 part in the last four bytes, so byte 12 is the first IPv4
    // octet.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
  }
  return false;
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
  // With no port, port stays empty.
  if (rest.empty()) return out;
  if (rest.front() != ':') return std::nullopt;
  out.port = rest.substr(1);
  // Only the number of digits is bounded, not the value, so "99999" is accepted.
  if (out.port.empty() || out.port.size() > 5 || !all_digits(out.port)) return std::nullopt;
  return out;
}

bool is_local_host(std::string_view host) {
  auto parts = split_host_port(host);
  if (!parts) return false;
  std::string_view name = parts->host;
  constexpr std::string_view kLocalhost = "localhost";
  // Compares against "localhost" by folding only A to Z, byte by byte. A size mismatch fails
  // before the loop runs.
  bool localhost = name.size() == kLocalhost.size();
  for (size_t i = 0; localhost && i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    localhost = c == kLocalhost[i];
  }
  return localhost || is_loopback_ip(name);
}

bool is_loopback_peer(std::string_view remote_addr) {
  auto parts = split_host_port(remote_addr);
  // A peer address must carry a port, so a bare IP is refused.
  return parts && !parts->port.empty() && is_loopback_ip(parts->host);
}

std::string client_network(std::string_view ip) {
  std::string s(ip);
  in6_addr v6{};
  // Text that inet_pton does not parse as IPv6, including plain IPv4 text, comes back unchanged.
  if (inet_pton(AF_INET6, s.c_str(), &v6) != 1) return s;
  char text[INET6_ADDRSTRLEN] = {};
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    in_addr v4{};
    std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
    inet_ntop(AF_INET, &v4, text, sizeof text);
    return text;
  }
  // Zeroes the low 64 bits, so every address in one /64 prints the same. For example,
  // 2001:db8:1:2::7 becomes "2001:db8:1:2::/64".
  std::memset(&v6.s6_addr[8], 0, 8);
  inet_ntop(AF_INET6, &v6, text, sizeof text);
  return std::string(text) + "/64";
}

}  // namespace plim::httpd
