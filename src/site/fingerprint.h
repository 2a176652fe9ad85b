// The fingerprint of a site folder: a digest of every included path, its type, and for
// regular files their length and bytes. Two folders with the same fingerprint load the
// same; the development server compares fingerprints to skip reloads that change nothing.
#pragma once

#include <string>

namespace plim::site {

// Lower-case hexadecimal SHA-256 over a walk of `folder` in path order, visiting only
// included paths. A symbolic link ends the walk ("symlink: %s"), and so does any other
// special file ("unsupported file: %s"); the error's text is then part of the digest.
// If the folder cannot be opened at all, the result is that error's text.
std::string Fingerprint(const std::string& folder);

}  // namespace plim::site
