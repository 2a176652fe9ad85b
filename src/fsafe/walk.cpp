/*
 * Walks a confined root depth first. walk examines the start path itself and passes it to the
 * visitor; walk_dir then lists each directory through read_dir, whose names arrive sorted, and
 * recurses into subdirectories the visitor did not skip. The first error the visitor returns stops
 * the walk and is returned unchanged.
 */
#include "fsafe/walk.h"

namespace plim::fsafe {
namespace {

Status walk_dir(const fsafe::Root& root, const std::string& dir, const WalkVisit& visit) {
  auto entries = fsafe::read_dir(root, dir);
  if (!entries) return fail(entries.error());
  for (const auto& e : *entries) {
    std::string path = join_path(dir, e.name);
    auto step = visit(path, e.type);
    if (!step) return fail(step.error());
    // Descent happens only for entries listed as directories, so returning kSkipDir for any other
    // type has no effect; recursion depth follows directory depth.
    if (e.type == S_IFDIR && *step == WalkStep::kContinue) {
      if (auto st = walk_dir(root, path, visit); !st) return st;
    }
  }
  return {};
}

}  // namespace

std::string join_path(std::string_view dir, std::string_view name) {
  // A root-level dir gives the bare name, with no "./" prefix: join_path(".", "a") is "a", and
  // join_path("a", "b") is "a/b".
  if (dir == "." || dir.empty()) return std::string(name);
  std::string out(dir);
  out += '/';
  out += name;
  return out;
}

Status walk(const fsafe::Root& root, std::string_view start, const WalkVisit& visit) {
  auto st = root.lstat(start);
  if (!st) return fail(st.error());
  // The start path is visited even when it is not a directory; its type is the S_IFMT bits of its
  // own lstat.
  auto step = visit(std::string(start), st->st_mode & S_IFMT);
  if (!step) return fail(step.error());
  if (!S_ISDIR(st->st_mode) || *step == WalkStep::kSkipDir) return {};
  return walk_dir(root, std::string(start), visit);
}

Status check_plain_entry(const std::string& path, mode_t type) {
  if (type == S_IFLNK) return failf("symlinks are unsupported: {}", path);
  if (type != S_IFDIR && type != S_IFREG) return failf("unsupported file: {}", path);
  return {};
}

}  // namespace plim::fsafe
