// The fingerprint of a site folder: a digest of every included regular file (its path,
// length and bytes) and of the folder site/. Two folders with the same fingerprint load the
// same; the development server compares fingerprints to skip reloads that change nothing.
#pragma once

#include <string>

namespace plim::site {

// Lower-case hexadecimal SHA-256 over a walk of `folder` in path order, visiting only
// included paths. Other folders count only through the files below them: creating an empty
// folder, or one that holds only excluded files (plim/runtime/), changes nothing. A link or other
// special file ends the walk with the error of fsafe::check_plain_entry; the error's text is then
// part of the digest. If the folder cannot be opened at all, the result is that error's text.
std::string fingerprint(const std::string& folder);

}  // namespace plim::site
