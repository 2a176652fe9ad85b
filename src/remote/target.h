// The SSH target a user types: a host, an IP address, an SSH alias, or user@host.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace plim::remote {

// The normalised target: "user@host" or "host", trimmed, an IPv6 address without its
// brackets. Errors: "enter a hostname, IP, SSH alias, or user@host" (more than one "@"),
// "invalid SSH username" (a user part that could be read as an option or holds other
// characters), "invalid hostname or IP; configure custom ports in ~/.ssh/config" (a port,
// an empty host, or any character outside A-Z a-z 0-9 _ . - in a name).
Result<std::string> target_name(std::string_view input);

// The target as an scp destination host: an IPv6 address (a host part holding ":") is put
// back in brackets after the user part.
std::string scp_host(std::string_view target);

// The user part of a normalised target ("" without one) and its host part.
std::string_view target_user(std::string_view target);
std::string_view target_host(std::string_view target);

}  // namespace plim::remote
