// RFC 5322 single-address parsing.
//
// Accepts one mailbox: a bare address ("local@domain") or a named one ("Name <local@domain>"),
// with optional comments and folding white space. The local part is a dot-atom or a quoted
// string; the domain is a dot-atom or a domain literal. Atoms may hold UTF-8 (RFC 6532).
// The parsed address is the local part (unquoted) + "@" + domain; the name is the display
// name with quoting removed.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace plim::mailer {

struct Address {
  std::string name;
  std::string address;
};

// Parses exactly one address; anything else is an error ("mail: ..." messages describing
// what was expected).
Result<Address> parse_address(std::string_view text);

// True when `text` is one bare address: it parses and the parsed address equals the text
// itself (so a display name, angle brackets, comments or quoting fail).
bool is_bare_address(std::string_view text);

}  // namespace plim::mailer
