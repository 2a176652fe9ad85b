// Host names and addresses as requests carry them, and the one test of "this machine".
#pragma once

#include <optional>
#include <string_view>

namespace plim::httpd {

// The host of "host:port", "[v6]:port", "host" or "[v6]", without brackets; a text with
// several colons and no brackets (a bare IPv6 address) is returned whole.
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

// True when a Host header names this machine: "localhost" (any letter case) or a loopback IP,
// with or without a port of digits (split_host_port).
bool is_local_host(std::string_view host);

// True when a peer address ("ip:port", "[v6]:port") is a loopback IP.
bool is_loopback_peer(std::string_view remote_addr);

}  // namespace plim::httpd
