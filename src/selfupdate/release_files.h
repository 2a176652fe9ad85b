// The small text files of the release site: latest.txt and a release's SHA256SUMS.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plim::selfupdate {

// Read limits of the release files.
inline constexpr size_t kLatestLimit = 128;
inline constexpr size_t kChecksumsLimit = 8192;
inline constexpr size_t kExecutableLimit = 134217728;  // 128 MiB

// The version named by latest.txt: its text without surrounding white space. Whether it is a
// release version is for newer() to say.
std::string latest_version(std::string_view body);

// The SHA-256 listed for `asset` in a SHA256SUMS text: 64 lower-case hexadecimal
// characters. A line counts when it is exactly two fields separated by white space and the
// second is `asset`. Errors:
//   "release does not include this platform"   no line names the asset
//   "invalid release checksum"                 a second line names it, or its hash is not
//                                              64 lower-case hexadecimal characters
Result<std::string> listed_checksum(std::string_view sums, std::string_view asset);

}  // namespace plim::selfupdate
