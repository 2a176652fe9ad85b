// Release version numbers: reading them and deciding whether a release is newer.
#pragma once

#include <string_view>

#include "base/error.h"

namespace plim::selfupdate {

// True for a release version: at most 64 characters of the form major.minor.patch, each a
// decimal number without leading zeros ("0" itself allowed).
bool valid_release_version(std::string_view version);

// `current` without its build data (from the first "+") and pre-release suffix (from the
// first "-").
std::string_view core_version(std::string_view current);

// Whether the release `latest` is newer than the running version `current`. The numbers are
// compared in order (more digits is larger, equal lengths compare as text); with equal
// numbers the release is newer only when `current` carries a pre-release suffix. Errors:
//   "invalid stable release version"           `latest` is not a release version
//   "this build has an invalid version; reinstall from <host>"
//                                              `current` without its suffixes is not one
Result<bool> newer(std::string_view latest, std::string_view current, std::string_view host);

}  // namespace plim::selfupdate
