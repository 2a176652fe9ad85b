/*
 * Finds the probe marker line in a server's output and turns its four colon-separated fields into
 * a System. Anything but Ubuntu 22.04, 24.04 or 26.04 on x86-64 or ARM64 is rejected, as is a user
 * ID that is not all digits.
 */
#include "remote/probe.h"

#include <algorithm>

#include "base/text.h"

namespace plim::remote {
namespace {

constexpr std::string_view kPrefix = "PLIM_SYSTEM=";
constexpr std::string_view kUnknown = "could not identify remote Ubuntu version and architecture";

}  // namespace

Result<System> parse_probe(std::string_view output) {
  std::string_view line;
  bool found = false;
  // Only the first marker line counts; any other output before or after it is skipped.
  for (std::string_view l : split(output, '\n')) {
    if (has_prefix(l, kPrefix)) {
      line = l;
      found = true;
      break;
    }
  }
  if (!found) return fail(std::string(kUnknown));
  // The value after the marker is trimmed before splitting, so trailing white space does not end
  // up in the user ID field.
  auto fields = split(trim_space(line.substr(kPrefix.size())), ':');
  if (fields.size() != 4) return fail(std::string(kUnknown));
  std::string_view id = fields[0];
  std::string_view version = fields[1];
  if (id != "ubuntu" || (version != "22.04" && version != "24.04" && version != "26.04")) {
    return failf("setup requires Ubuntu LTS 22.04, 24.04, or 26.04 with systemd; found {} {}", id,
                 version);
  }
  System sys;
  std::string_view machine = fields[2];
  // Kernel machine names are mapped to the names System::arch holds; both "aarch64" and "arm64"
  // give "arm64".
  if (machine == "x86_64") {
    sys.arch = "amd64";
  } else if (machine == "aarch64" || machine == "arm64") {
    sys.arch = "arm64";
  } else {
    return failf("unsupported server architecture {}", quote(machine));
  }
  std::string_view uid = fields[3];
  if (uid.empty() ||
      !std::all_of(uid.begin(), uid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return fail(std::string(kUnknown));
  }
  // Only user ID 0 counts as root. For example, "PLIM_SYSTEM=ubuntu:24.04:x86_64:1000" gives arch
  // "amd64" and root false.
  sys.root = uid == "0";
  return sys;
}

}  // namespace plim::remote
