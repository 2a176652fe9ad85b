// Walking a site folder in path order through a confined root.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "fsafe/root.h"

namespace plim::fsafe {

enum class WalkStep { kContinue, kSkipDir };

// Visits `start` (a directory below root, "." for the root itself) and everything below it,
// depth first, the entries of each directory in byte order of their names, like a sorted
// recursive listing. `visit` receives the path relative to the root and the entry's own
// type (S_IFDIR, S_IFREG, S_IFLNK, ...; links are never followed). Returning kSkipDir for
// a directory skips its contents; an error ends the walk and is returned.
using WalkVisit = std::function<Result<WalkStep>(const std::string& path, mode_t type)>;
Status walk(const fsafe::Root& root, std::string_view start, const WalkVisit& visit);

// Joins a walk path and a name ("." + "a" is "a").
std::string join_path(std::string_view dir, std::string_view name);

// Refuses what a site folder may not hold: "symlinks are unsupported: %s" for a link,
// "unsupported file: %s" for anything else that is neither a directory nor a regular file.
Status check_plain_entry(const std::string& path, mode_t type);

}  // namespace plim::fsafe
