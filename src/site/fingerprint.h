// The fingerprint of a site folder: a digest of every included regular file (its path,
// length and bytes) and of the folder site/. Two folders with the same fingerprint load the
// same; the development server compares fingerprints to skip reloads that change nothing.
#pragma once

#include <string>
#include <unordered_map>

#include "base/error.h"
#include "fsafe/root.h"

namespace plim::site {

// Lower-case hexadecimal SHA-256 over a walk of `folder` in path order, visiting only
// included paths. Other folders count only through the files below them: creating an empty
// folder, or one that holds only excluded files (plim/runtime/), changes nothing. A link or other
// special file ends the walk with the error of fsafe::check_plain_entry; the error's text is then
// part of the digest. If the folder cannot be opened at all, the result is that error's text.
std::string fingerprint(const std::string& folder);

// One walk of the folder under `root` for a load: the fingerprint as above, whether every
// included entry is a plain file or folder, and the bytes the walk read of the files below
// site/, so that the load reads each of them once.
struct FolderRead {
  std::string fingerprint;
  // The first link or special file (fsafe::check_plain_entry's error) or a failure of the
  // walk itself; a file that cannot be read ends only the digest, not this check.
  Status entries;
  // Path below site/ -> bytes, for every regular file there that the digest covers.
  std::unordered_map<std::string, std::string> site_files;
};
FolderRead read_folder(const fsafe::Root& root);

}  // namespace plim::site
