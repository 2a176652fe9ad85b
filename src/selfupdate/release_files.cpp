/*
 * Parses the release site's small text files: the version in latest.txt and the checksum of one
 * asset in SHA256SUMS.
 */
#include "selfupdate/release_files.h"

#include <vector>

#include "base/text.h"

namespace plim::selfupdate {
namespace {

bool ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Splits on runs of ASCII white space and drops empty fields, so "abc  file\r" gives the two
// fields "abc" and "file".
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && ascii_space(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !ascii_space(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

bool lower_hex_sha256(std::string_view hash) {
  if (hash.size() != 64) return false;
  for (char c : hash) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string latest_version(std::string_view body) { return std::string(trim_space(body)); }

Result<std::string> listed_checksum(std::string_view sums, std::string_view asset) {
  std::string found;
  bool seen = false;
  for (std::string_view line : split(sums, '\n')) {
    auto f = fields(line);
    // Lines with another field count or another asset name are skipped, blank lines included.
    if (f.size() != 2 || f[1] != asset) continue;
    // A second entry is an error even if both hashes agree. A malformed hash fails at once instead
    // of the line being skipped.
    if (seen || !lower_hex_sha256(f[0])) return fail("invalid release checksum");
    found = std::string(f[0]);
    seen = true;
  }
  if (!seen) return fail("release does not include this platform");
  return found;
}

}  // namespace plim::selfupdate
