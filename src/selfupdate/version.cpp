/*
 * Parses and compares release versions of the form major.minor.patch. valid_release_version checks
 * the length, exactly two dots and three well-formed numbers, and numbers splits a valid version
 * into those parts. newer strips the running version's suffixes and compares the parts in order
 * with compare_numbers.
 */
#include "selfupdate/version.h"

#include <array>

#include <fmt/format.h>

namespace plim::selfupdate {
namespace {

constexpr size_t kMaxVersionLength = 64;

// The three numbers of a valid release version.
std::array<std::string_view, 3> numbers(std::string_view version) {
  std::array<std::string_view, 3> out;
  // Each pass takes the text up to the next dot and drops it along with the dot: "1.20.3" gives
  // "1", "20", "3".
  for (size_t i = 0; i < 3; ++i) {
    size_t dot = version.find('.');
    out[i] = version.substr(0, dot);
    version.remove_prefix(dot == std::string_view::npos ? version.size() : dot + 1);
  }
  return out;
}

bool valid_number(std::string_view n) {
  if (n.empty() || (n.size() > 1 && n.front() == '0')) return false;
  for (char c : n) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// -1, 0 or 1 as `a` is smaller than, equal to or larger than `b` (both valid numbers).
int compare_numbers(std::string_view a, std::string_view b) {
  // Without leading zeros, the longer number is the larger: "9" < "10" by length, and "12" < "19"
  // by text.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

bool valid_release_version(std::string_view version) {
  if (version.empty() || version.size() > kMaxVersionLength) return false;
  size_t dots = 0;
  for (char c : version) dots += c == '.' ? 1 : 0;
  if (dots != 2) return false;
  for (std::string_view n : numbers(version)) {
    if (!valid_number(n)) return false;
  }
  return true;
}

std::string_view core_version(std::string_view current) {
  current = current.substr(0, current.find('+'));
  return current.substr(0, current.find('-'));
}

Result<bool> newer(std::string_view latest, std::string_view current, std::string_view host) {
  if (!valid_release_version(latest)) return fail("invalid stable release version");
  std::string_view core = core_version(current);
  if (!valid_release_version(core)) {
    return failf("this build has an invalid version; reinstall from {}", host);
  }
  auto l = numbers(latest);
  auto c = numbers(core);
  for (size_t i = 0; i < 3; ++i) {
    if (int d = compare_numbers(l[i], c[i]); d != 0) return d > 0;
  }
  // With equal numbers, a running "1.2.3-rc1" is older than the release "1.2.3", but "1.2.3+b-x"
  // is not, since a '-' after '+' is build data.
  bool prerelease = current.substr(0, current.find('+')).find('-') != std::string_view::npos;
  return prerelease;
}

}  // namespace plim::selfupdate
