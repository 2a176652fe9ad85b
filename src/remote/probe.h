// The probe line a server prints about itself:
// "PLIM_SYSTEM=<os id>:<os version>:<uname -m>:<id -u>".
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace plim::remote {

struct System {
  std::string arch;   // "amd64" or "arm64"
  bool root = false;  // the SSH account is root
};

// Reads the first line of `output` that begins with "PLIM_SYSTEM=". Errors:
//   "could not identify remote Ubuntu version and architecture" (no such line, not four
//   fields, a user ID that is not decimal digits),
//   "setup requires Ubuntu LTS 22.04, 24.04, or 26.04 with systemd; found %s %s",
//   "unsupported server architecture %q".
Result<System> parse_probe(std::string_view output);

}  // namespace plim::remote
