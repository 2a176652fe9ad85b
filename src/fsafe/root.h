// Confined directory access.
//
// A Root is an open directory handle through which files are opened relative to it. Every
// routine here walks a relative slash path one element at a time with O_NOFOLLOW, so no path
// can leave the directory: ".." and absolute paths are refused by the path check, symbolic
// links are never followed, and directories swapped while being walked are detected by
// comparing device and inode of what was examined with what was opened.
//
// Roots are move-only owners of their descriptor. A Root may be used from several threads
// at once (all operations are *at() calls on an fd that is never changed after opening).
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace plim::fsafe {

// The site engine's size limit for one file: 100 MiB.
inline constexpr size_t kSiteFileLimit = 104857600;

// True for a valid relative slash path: not empty, no leading or trailing "/", no empty,
// "." or ".." element except the path "." itself, no backslash and no NUL byte.
bool valid_path(std::string_view path);
// The path check: "invalid site path: %q" unless valid_path.
Status check_path(std::string_view path);

// Directory part and last element of a valid path ("." for a path with no "/").
std::string_view path_dir(std::string_view path);
std::string_view path_base(std::string_view path);

class Root {
 public:
  Root() = default;
  ~Root();
  Root(Root&& o) noexcept;
  Root& operator=(Root&& o) noexcept;
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;

  // Opens `dir` (an absolute or working-directory-relative OS path) as a root. The path
  // itself may pass through symbolic links; everything opened below it may not.
  static Result<Root> open(const std::string& dir);
  // Takes ownership of an open directory descriptor.
  static Root adopt(int fd, std::string name);

  [[nodiscard]] int fd() const { return fd_; }
  // The path this root was opened with (for messages only).
  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }

  // The entry's own status (no link following). Errors carry errno ("lstat <path>: ...").
  [[nodiscard]] Result<struct stat> lstat(std::string_view path) const;

 private:
  int fd_ = -1;
  std::string name_;
};

// A confined root for the directory `dir` below `root`, checked element by element:
// "not a real directory: %s" when an element is not a directory (a link included),
// "directory changed: %s" when what was opened is not what was examined.
Result<Root> pinned_dir(const Root& root, std::string_view dir);

struct DirEntry {
  std::string name;
  mode_t type = 0;  // S_IFDIR, S_IFREG, S_IFLNK, ... from lstat
};
// The entries of `dir` (relative to root, "." for the root), sorted by name in byte order,
// without "." and "..".
Result<std::vector<DirEntry>> read_dir(const Root& root, std::string_view dir);

// Creates `dir` and all missing parents below root with `mode`, refusing links on the way.
Status make_dirs(const Root& root, std::string_view dir, mode_t mode);

bool same_file(const struct stat& a, const struct stat& b);

}  // namespace plim::fsafe
