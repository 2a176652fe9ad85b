// Host names and addresses as requests carry them, and the one test of "this machine".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plim::httpd {

// Whether `text` has the form of a Host header or of the authority of an absolute target:
// empty, "host", "host:port", "[v6]" or "[v6]:port", where a port is ASCII digits only (an
// empty port is allowed) and the host holds no control character, blank, ':', '[', ']', '/',
// '\', '?', '#' or '@' (inside brackets, ':' is allowed). "localhost:evil",
// "localhost:80,evil.com", "[::1]x" and a bare "::1" are not.
bool valid_host_header(std::string_view text);

// The host of "host:port", "[v6]:port", "host" or "[v6]", without brackets; a text with
// several colons and no brackets (a bare IPv6 address) is returned whole. A text with a port
// that is not all digits ("localhost:evil", "localhost:80,evil.com", "[::1]x", "[::1") has no
// host: the result is empty, which no name or address check accepts.
std::string_view host_part(std::string_view hostport);

// "host:port", "[v6]:port", "host" or "[v6]" taken apart: the host without brackets and the
// port as written ("" when there is none).
struct HostPort {
  std::string_view host;
  std::string_view port;
};
// Nullopt unless the text has exactly one of those forms with a port of 1 to 5 ASCII digits
// when a colon is present: "localhost:evil", "localhost:3000,evil.com", "localhost:" and a
// bare IPv6 address without brackets are refused.
std::optional<HostPort> split_host_port(std::string_view hostport);

// True for an IPv4 address in 127.0.0.0/8, ::1 and IPv4-mapped loopback addresses.
bool is_loopback_ip(std::string_view text);

// The one test of "this machine" for a Host header: "localhost" (any letter case) or a
// loopback IP, with or without a port of digits (split_host_port).
bool is_local_host(std::string_view host);

// True when a peer address ("ip:port", "[v6]:port") is a loopback IP.
bool is_loopback_peer(std::string_view remote_addr);

// The network a client address counts under where clients are limited: an IPv4 address
// itself ("192.0.2.7"), an IPv4-mapped IPv6 address as its IPv4 address, any other IPv6
// address by its first 64 bits ("2001:db8:1:2::/64"), as one subscriber commonly holds a
// whole /64. Text that is no IP address comes back unchanged.
std::string client_network(std::string_view ip);

}  // namespace plim::httpd
