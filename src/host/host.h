// Hostname rules shared by the command line and the server program.
#pragma once

#include <string_view>

namespace plim::host {

// True when `text` is an IPv4 address in dotted-decimal form or an IPv6 address (no zone).
bool is_ip(std::string_view text);

// A hostname a site may be served under: an IPv4 address (never IPv6), or 1 to 253 bytes
// already in lower case whose dot-separated labels are 1 to 63 bytes of a-z, 0-9 and "-"
// without a leading or trailing "-".
bool valid_host(std::string_view text);

// A name a certificate can be issued for: a valid host that is not an IP address, holds a
// ".", and does not end in ".localhost".
bool valid_domain(std::string_view text);

}  // namespace plim::host
