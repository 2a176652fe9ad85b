// Lexical processing of slash-separated paths, shared by every module that compares or
// resolves paths without touching the file system.
#pragma once

#include <string>
#include <string_view>

namespace plim {

// The shortest path naming the same file by lexical processing alone: repeated "/" become
// one, "." elements go, ".." removes the element before it (and goes at the root, stays at
// the start of a relative path), no trailing "/"; an empty result is "." ("/" for a rooted
// path). Nothing is looked up: "a/link/.." becomes "a" whatever "link" is.
std::string clean_path(std::string_view path);

}  // namespace plim
