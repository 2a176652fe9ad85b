/*
 * Takes exclusive, non-blocking flock locks on lock files owned by FileLock, which unlocks and
 * closes on release or on move assignment. lock_root refuses an existing non-regular name, opens
 * or creates the file without following symlinks, and checks that the path still names the opened
 * file before locking. lock opens the parent directory as a Root. lock_development names a
 * per-site file in TMPDIR, or /tmp, by the SHA-256 of the folder's resolved absolute path, so
 * every spelling of one folder shares a lock.
 */
#include "fsafe/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "base/encoding.h"

namespace plim::fsafe {

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    // Drops the lock this object held before taking over o's descriptor.
    release();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void FileLock::release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

Result<FileLock> lock_root(const Root& root, std::string_view name) {
  std::string n(name);
  struct stat st {};
  if (::fstatat(root.fd(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) return fail("invalid content lock");
  } else if (errno != ENOENT) {
    return fail(Error::from_errno(errno, "lstat " + n));
  }
  int fd = ::openat(root.fd(), n.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // ELOOP here means the name became a symlink after the lstat.
    if (errno == ELOOP) return fail("content lock changed");
    return fail(Error::from_errno(errno, "open " + n));
  }
  FileLock held(fd);
  struct stat path_st {
  }, fd_st{};
  if (::fstatat(root.fd(), n.c_str(), &path_st, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstat(fd, &fd_st) != 0 || !S_ISREG(path_st.st_mode) || !same_file(path_st, fd_st)) {
    return fail("content lock changed");
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Another holder of the lock is reported as busy rather than as a system error.
    if (errno == EWOULDBLOCK || errno == EINTR)
      return fail("Content or deployment is busy. Please try again shortly.");
    return fail(Error::from_errno(errno, "lock " + n));
  }
  return held;
}

Result<FileLock> lock(const std::string& path) {
  std::filesystem::path p(path);
  std::string dir = p.has_parent_path() ? p.parent_path().string() : ".";
  auto root = Root::open(dir);
  if (!root) return fail(root.error());
  return lock_root(*root, p.filename().string());
}

Result<std::string> development_lock_path(const std::string& folder) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(folder, ec);
  if (ec) return fail(Error::from_errno(ec.value(), "absolute path of " + folder));
  char resolved[PATH_MAX];
  if (::realpath(abs.c_str(), resolved) == nullptr) {
    return fail(Error::from_errno(errno, "resolve " + abs.string()));
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  return (std::filesystem::path(dir) / ("plim-dev-" + sha256_hex(resolved) + ".lock")).string();
}

Result<FileLock> lock_development(const std::string& folder) {
  auto path = development_lock_path(folder);
  // A failure to build the path and a failure to lock get the same advice.
  Result<FileLock> held = path ? lock(*path) : Result<FileLock>(std::unexpected(path.error()));
  if (!held)
    return fail(wrap(held.error(), "stop plim dev or the other pull for this site, then retry"));
  return held;
}

}  // namespace plim::fsafe
