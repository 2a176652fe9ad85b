/*
 * Reads and writes the snips content file through a directory handle on its parent. ReadFile
 * checks that the name is a regular file, not a symlink, and that the opened file is the one it
 * checked, then decodes it. WriteFile encodes the store and decodes its own output to confirm that
 * it reads back with a valid index. Only then does WriteFile replace the file and sync the
 * directory.
 */
#include "snips/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/encoding.h"
#include "fsafe/files.h"

namespace plim::snips {
namespace {

struct Parts {
  std::string dir, name;
};

Parts split_path(const std::string& path) {
  std::filesystem::path p = std::filesystem::absolute(path);
  return {p.parent_path().string(), p.filename().string()};
}

}  // namespace

Result<Store> ReadFile(const std::string& path) {
  auto [dir, name] = split_path(path);
  auto root = fsafe::Root::open(dir);
  if (!root) return fail(root.error());
  struct stat before {};
  if (::fstatat(root->fd(), name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(Error::from_errno(errno, "lstat " + path));
  }
  if (!S_ISREG(before.st_mode)) return fail("snips must be a regular file");
  int fd = ::openat(root->fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno, "open " + path));
  struct stat after {};
  // Comparing the lstat result with the opened file's stat refuses a file swapped between the two
  // calls.
  bool same = ::fstat(fd, &after) == 0 && fsafe::same_file(before, after);
  if (!same) {
    ::close(fd);
    return fail("snip file changed");
  }
  // One byte past the limit is read, so an oversized file reaches Decode and fails its size check
  // instead of being cut short.
  std::string bytes(kMaxFileBytes + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return fail(Error::from_errno(e, "read " + path));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  auto d = Decode(bytes);
  if (!d) return fail(d.error());
  if (!d->index) return fail(d->index.error());
  return std::move(d->store);
}

Status WriteFile(const std::string& path, const Store& store) {
  std::string bytes = store.Bytes();
  auto d = Decode(bytes);
  if (!d) return fail(d.error());
  if (!d->index) return fail(d->index.error());
  auto [dir, name] = split_path(path);
  auto root = fsafe::Root::open(dir);
  if (!root) return fail(root.error());
  struct stat st {};
  if (::fstatat(root->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) return fail("content must be a regular file");
  } else if (errno != ENOENT) {
    return fail(Error::from_errno(errno, "lstat " + path));
  }
  if (auto r = fsafe::replace_file(*root, name, bytes, 0644, ".content-"); !r) return r;
  return fsafe::sync_dir(*root);
}

}  // namespace plim::snips
