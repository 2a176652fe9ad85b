// Exclusive advisory file locks and the per-site development lock.
//
// Locks are whole-file flock locks taken without waiting: a busy lock is reported at once.
// They exclude other processes and other lock objects of this process alike. The lock file
// is never deleted. A FileLock releases on destruction or on release().
#pragma once

#include <string>
#include <string_view>

#include "fsafe/root.h"

namespace plim::fsafe {

class FileLock {
 public:
  FileLock() = default;
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() { release(); }
  FileLock(FileLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FileLock& operator=(FileLock&& o) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  void release();
  [[nodiscard]] bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Locks the file `name` inside `root` (created with mode 0600 if missing):
//   "invalid content lock" when it exists and is not a regular file,
//   "content lock changed" when it was swapped between examination and opening,
//   "Content or deployment is busy. Please try again shortly." when held elsewhere.
Result<FileLock> lock_root(const Root& root, std::string_view name);

// lock_root on the last element of `path` inside its directory.
Result<FileLock> lock(const std::string& path);

// The lock file of a site folder: $TMPDIR (or /tmp) + "/plim-dev-" + sha256(hex) of the
// folder's absolute path with links resolved + ".lock".
Result<std::string> development_lock_path(const std::string& folder);

// Takes the development lock of a site folder for the caller's whole run:
// "stop plim dev or the other pull for this site, then retry: %w" on failure.
Result<FileLock> lock_development(const std::string& folder);

}  // namespace plim::fsafe
