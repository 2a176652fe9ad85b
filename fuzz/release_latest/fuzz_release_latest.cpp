// Feeds arbitrary bytes to the reading of latest.txt and the version comparison, as the
// update does with the first 128 bytes of the file. The input is the file's bytes,
// optionally followed by a NUL byte and a second version to compare with. A version that is
// accepted must compare consistently: never newer than itself, newer than its own
// pre-release, and never both newer and older than another accepted version.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "selfupdate/release_files.h"
#include "selfupdate/version.h"

using plim::selfupdate::newer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t nul = text.find('\0');
  std::string_view rest = nul == std::string_view::npos ? "" : text.substr(nul + 1);
  std::string_view first = text.substr(0, std::min(nul, plim::selfupdate::kLatestLimit));
  std::string latest = plim::selfupdate::latest_version(first);
  auto against_release = newer(latest, "0.3.0", "releases.example");
  if (!against_release) {
    if (plim::selfupdate::valid_release_version(latest)) std::abort();
    return 0;
  }
  if (!plim::selfupdate::valid_release_version(latest)) std::abort();
  auto self = newer(latest, latest, "releases.example");
  auto candidate = newer(latest, latest + "-rc.1+build", "releases.example");
  if (!self || *self || !candidate || !*candidate) std::abort();
  // The second version, when it is one, is compared both ways.
  std::string other = plim::selfupdate::latest_version(rest);
  if (plim::selfupdate::valid_release_version(other)) {
    auto ab = newer(latest, other, "releases.example");
    auto ba = newer(other, latest, "releases.example");
    if (!ab || !ba || (*ab && *ba) || ((latest == other) != (!*ab && !*ba))) std::abort();
  }
  return 0;
}
