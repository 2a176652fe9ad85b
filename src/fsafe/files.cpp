/*
 * Reads, writes and removes single files inside a Root by resolving the parent through pinned_dir
 * and then acting on the base name relative to that directory's descriptor, never following a
 * final symlink. A read checks the name with lstat, opens it with O_NOFOLLOW, confirms the open
 * descriptor is the same file, and reads at most `limit` bytes. A write goes to an exclusive
 * random-named temporary in the same directory that is written, fsynced, closed and renamed over
 * the target; then the directory is fsynced. Fd ties each descriptor's close to scope exit.
 */
#include "fsafe/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/encoding.h"
#include "base/text.h"

namespace plim::fsafe {
namespace {

// Closes a descriptor on every way out.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Hands the descriptor to the caller, after which the destructor closes nothing.
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

}  // namespace

Result<std::string> read_file_bounded(const Root& root, std::string_view path, size_t limit) {
  if (auto st = check_path(path); !st) return fail(st.error());
  auto dir = pinned_dir(root, path_dir(path));
  if (!dir) return fail(dir.error());
  return read_file_in(*dir, path_base(path), path, limit);
}

Result<std::string> read_file_in(const Root& dir, std::string_view name, std::string_view path,
                                 size_t limit) {
  // `name` must be a single path component inside `dir`.
  if (!check_path(name) || name.find('/') != std::string_view::npos)
    return failf("invalid site path: {}", quote(path));
  std::string base(name);
  struct stat before {};
  if (::fstatat(dir.fd(), base.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(Error::from_errno(errno, "lstat " + std::string(path)));
  }
  if (!S_ISREG(before.st_mode)) return failf("not a regular file (symlinks unsupported): {}", path);
  Fd fd(::openat(dir.fd(), base.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.fd < 0) return fail(Error::from_errno(errno, "open " + std::string(path)));
  struct stat after {};
  // A different file at the name between the lstat and the open shows up here as a mismatch.
  if (::fstat(fd.fd, &after) != 0 || !same_file(before, after)) {
    return failf("file changed while loading: {}", path);
  }
  if (after.st_size < 0 || static_cast<unsigned long long>(after.st_size) > limit) {
    return failf("file exceeds size limit: {}", path);
  }
  // Read up to limit + 1 bytes whatever the size said: the file may grow meanwhile.
  std::string out;
  // Sized one past the reported size so growth is noticed: size 100 with limit 1000 gives 101
  // bytes, and a full buffer then grows to min(101 * 2 + 4096, 1001) = 1001.
  out.resize(std::min<size_t>(static_cast<size_t>(after.st_size) + 1, limit + 1));
  size_t got = 0;
  while (true) {
    if (got == out.size()) {
      // A full buffer of limit + 1 bytes means the file is over the limit.
      if (out.size() > limit) break;
      out.resize(std::min(out.size() * 2 + 4096, limit + 1));
    }
    ssize_t n = ::read(fd.fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno, "read " + std::string(path)));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > limit) return failf("file exceeds size limit: {}", path);
  out.resize(got);
  return out;
}

Status replace_file(const Root& dir, std::string_view name, std::string_view bytes, mode_t mode,
                    std::string_view prefix, size_t random_bytes) {
  auto hex = random_hex(random_bytes);
  if (!hex) return fail(hex.error());
  std::string tmp = std::string(prefix) + *hex;
  Fd fd(
      ::openat(dir.fd(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.fd < 0)
    return fail(Error::from_errno(errno, "create temporary file for " + std::string(name)));
  // Unlinks the temporary on every return; after a successful rename the name is gone and the
  // failing unlink is ignored.
  struct Cleanup {
    const Root& dir;
    const std::string& tmp;
    ~Cleanup() { ::unlinkat(dir.fd(), tmp.c_str(), 0); }
  } cleanup{dir, tmp};

  // Keeps the first failure while close is still attempted.
  std::optional<Error> first;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      first = Error::from_errno(errno, "write " + std::string(name));
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (!first && ::fsync(fd.fd) != 0) first = Error::from_errno(errno, "sync " + std::string(name));
  // close is checked because it can report a failed write.
  if (::close(fd.release()) != 0 && !first)
    first = Error::from_errno(errno, "close " + std::string(name));
  if (first) return fail(*first);
  std::string target(name);
  if (::renameat(dir.fd(), tmp.c_str(), dir.fd(), target.c_str()) != 0) {
    return fail(Error::from_errno(errno, "rename " + target));
  }
  return {};
}

Status sync_dir(const Root& dir) {
  Fd fd(::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd < 0) return fail(Error::from_errno(errno, "open directory"));
  if (::fsync(fd.fd) != 0) return fail(Error::from_errno(errno, "sync directory"));
  return {};
}

Status write_site_file(const Root& root, std::string_view path, std::string_view bytes,
                       mode_t mode) {
  if (auto st = check_path(path); !st) return st;
  auto dir = pinned_dir(root, path_dir(path));
  if (!dir) return fail(dir.error());
  std::string base(path_base(path));
  struct stat st {};
  // A missing target is created; an existing one must be a regular file.
  if (::fstatat(dir->fd(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) return failf("not a regular file: {}", path);
  } else if (errno != ENOENT) {
    return fail(Error::from_errno(errno, "lstat " + std::string(path)));
  }
  if (auto r = replace_file(*dir, base, bytes, mode); !r) return r;
  // Syncing the directory makes the rename itself durable.
  return sync_dir(*dir);
}

Status remove_site_file(const Root& root, std::string_view path) {
  if (auto st = check_path(path); !st) return st;
  auto dir = pinned_dir(root, path_dir(path));
  if (!dir) return fail(dir.error());
  std::string base(path_base(path));
  struct stat st {};
  if (::fstatat(dir->fd(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(Error::from_errno(errno, "lstat " + std::string(path)));
  }
  if (!S_ISREG(st.st_mode)) return failf("not a regular file: {}", path);
  if (::unlinkat(dir->fd(), base.c_str(), 0) != 0)
    return fail(Error::from_errno(errno, "remove " + std::string(path)));
  return sync_dir(*dir);
}

}  // namespace plim::fsafe
