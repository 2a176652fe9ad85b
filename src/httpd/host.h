// Host names and addresses as requests carry them.
#pragma once

#include <string_view>

namespace plim::httpd {

// The host of "host:port", "[v6]:port", "host" or "[v6]", without brackets; a text with
// several colons and no brackets (a bare IPv6 address) is returned whole.
std::string_view host_part(std::string_view hostport);

// True for an IPv4 address in 127.0.0.0/8, ::1 and IPv4-mapped loopback addresses.
bool is_loopback_ip(std::string_view text);

}  // namespace plim::httpd
