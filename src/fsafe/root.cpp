/*
 * Confines file access to one directory descriptor. Paths are first checked to be relative slash
 * paths, then walked one element at a time with fstatat and openat under O_NOFOLLOW, and each
 * directory opened is compared by device and inode with the one examined. pinned_dir is the core
 * step: read_dir and make_dirs both list or create only through a descriptor that pinned_dir
 * reached. A Root owns one descriptor and closes it on destruction or move-assignment; a
 * moved-from Root holds -1.
 */
#include "fsafe/root.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/text.h"

namespace plim::fsafe {

bool valid_path(std::string_view path) {
  // "." is accepted before the emptiness check so that the root itself is a valid path; after
  // that, every slash-separated element must be non-empty and neither "." nor "..".
  if (path == ".") return true;
  if (path.empty() || path.find('\\') != std::string_view::npos ||
      path.find('\0') != std::string_view::npos) {
    return false;
  }
  for (std::string_view el : split(path, '/')) {
    if (el.empty() || el == "." || el == "..") return false;
  }
  return true;
}

Status check_path(std::string_view path) {
  if (!valid_path(path)) return failf("invalid site path: {}", quote(path));
  return {};
}

std::string_view path_dir(std::string_view path) {
  size_t k = path.rfind('/');
  // With no slash the path is a single element directly in the root, so its directory is "."; for
  // "a/b/c" this gives "a/b", and path_base gives "c".
  return k == std::string_view::npos ? std::string_view(".") : path.substr(0, k);
}

std::string_view path_base(std::string_view path) {
  size_t k = path.rfind('/');
  return k == std::string_view::npos ? path : path.substr(k + 1);
}

Root::~Root() {
  if (fd_ >= 0) ::close(fd_);
}
Root::Root(Root&& o) noexcept : fd_(o.fd_), name_(std::move(o.name_)) { o.fd_ = -1; }
Root& Root::operator=(Root&& o) noexcept {
  if (this != &o) {
    // The descriptor held before the move is closed here; the self check keeps a self-move from
    // closing the Root's own descriptor.
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    name_ = std::move(o.name_);
    o.fd_ = -1;
  }
  return *this;
}

Result<Root> Root::open(const std::string& dir) {
  // O_DIRECTORY makes a non-directory fail at this point; links inside `dir` itself are still
  // followed.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno, "open " + dir));
  return adopt(fd, dir);
}

Root Root::adopt(int fd, std::string name) {
  Root r;
  r.fd_ = fd;
  r.name_ = std::move(name);
  return r;
}

Result<struct stat> Root::lstat(std::string_view path) const {
  struct stat st {};
  std::string p(path);
  if (::fstatat(fd_, p.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(Error::from_errno(errno, "lstat " + p));
  }
  return st;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Result<Root> pinned_dir(const Root& root, std::string_view dir) {
  // The walk starts from a duplicate, so the returned Root owns its own descriptor and closing it
  // never closes the caller's root; for "." or an empty dir, the duplicate is the result.
  int cur = ::dup(root.fd());
  if (cur < 0) return fail(Error::from_errno(errno, "dup"));
  Root current = Root::adopt(cur, root.name());
  if (dir == "." || dir.empty()) return current;
  if (auto st = check_path(dir); !st) return fail(st.error());
  for (std::string_view el : split(dir, '/')) {
    std::string name(el);
    struct stat before {};
    // Each element is first examined without following links and must be a directory. It is then
    // opened with O_NOFOLLOW, where ELOOP or ENOTDIR means a link or a non-directory has taken its
    // place.
    if (::fstatat(current.fd(), name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
      return fail(Error::from_errno(errno, "lstat " + std::string(dir)));
    }
    if (!S_ISDIR(before.st_mode)) return failf("not a real directory: {}", dir);
    int fd = ::openat(current.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP || errno == ENOTDIR) return failf("not a real directory: {}", dir);
      return fail(Error::from_errno(errno, "open " + std::string(dir)));
    }
    Root next = Root::adopt(fd, root.name());
    struct stat after {};
    // The opened descriptor must have the same device and inode as the entry examined; otherwise
    // the entry was swapped between fstatat and openat.
    if (::fstat(fd, &after) != 0 || !same_file(before, after)) {
      return failf("directory changed: {}", dir);
    }
    // Move-assigning closes the previous level's descriptor, so at most two are open during the
    // walk. Error messages name the whole `dir`, not the failing element.
    current = std::move(next);
  }
  return current;
}

namespace {

// The S_IF* type of a directory entry's d_type, or 0 when the file system did not say.
mode_t entry_type(unsigned char d_type) {
  switch (d_type) {
    case DT_DIR:
      return S_IFDIR;
    case DT_REG:
      return S_IFREG;
    case DT_LNK:
      return S_IFLNK;
    case DT_FIFO:
      return S_IFIFO;
    case DT_SOCK:
      return S_IFSOCK;
    case DT_CHR:
      return S_IFCHR;
    case DT_BLK:
      return S_IFBLK;
    default:
      return 0;
  }
}

}  // namespace

Result<std::vector<DirEntry>> read_dir(const Root& root, std::string_view dir) {
  auto pinned = pinned_dir(root, dir);
  if (!pinned) return fail(pinned.error());
  // "." is reopened through the pinned descriptor because fdopendir takes over its fd, while the
  // pinned Root still closes its own descriptor on return.
  int fd = ::openat(pinned->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno, "open " + std::string(dir)));
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    // errno is saved first because close may overwrite it.
    int e = errno;
    ::close(fd);
    return fail(Error::from_errno(e, "readdir " + std::string(dir)));
  }
  std::vector<DirEntry> out;
  errno = 0;
  while (struct dirent* de = ::readdir(d)) {
    std::string_view n(de->d_name);
    if (n == "." || n == "..") continue;
    DirEntry e{std::string(n), entry_type(de->d_type)};
    struct stat st {};
    // entry_type gives 0 when d_type is unknown. Only then is the type read with fstatat on the
    // stream's own descriptor, without following links. ENOENT means the entry was removed between
    // listing and examination, so it is skipped; any other error closes the stream and fails.
    if (e.type != 0) {
      // The listing told the entry's own type: no lstat needed.
    } else if (::fstatat(::dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      e.type = st.st_mode & S_IFMT;
    } else if (errno != ENOENT) {
      int err = errno;
      ::closedir(d);
      return fail(Error::from_errno(err, "lstat " + std::string(dir) + "/" + e.name));
    } else {
      continue;  // vanished while listing
    }
    out.push_back(std::move(e));
  }
  ::closedir(d);
  // readdir order depends on the file system. std::string comparison orders names by unsigned byte
  // values, so the result is the same for the same names.
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Status make_dirs(const Root& root, std::string_view dir, mode_t mode) {
  if (auto st = check_path(dir); !st) return st;
  if (dir == ".") return {};
  std::string sofar;
  // The prefix grows one element per step. For "a/b/c" the parent pinned is ".", then "a", then
  // "a/b", and "a", "a/b" and "a/b/c" are created in turn; the parent is re-pinned at each step,
  // so a link anywhere above is refused.
  for (std::string_view el : split(dir, '/')) {
    if (!sofar.empty()) sofar += '/';
    sofar += el;
    auto parent = pinned_dir(root, path_dir(sofar));
    if (!parent) return fail(parent.error());
    std::string name(el);
    // EEXIST is tolerated so that existing directories are reused. The fstatat that follows still
    // requires a real directory, so an existing file or link of that name fails.
    if (::mkdirat(parent->fd(), name.c_str(), mode) != 0 && errno != EEXIST) {
      return fail(Error::from_errno(errno, "mkdir " + sofar));
    }
    struct stat st {};
    if (::fstatat(parent->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return fail(Error::from_errno(errno, "lstat " + sofar));
    }
    if (!S_ISDIR(st.st_mode)) return failf("not a real directory: {}", sofar);
  }
  return {};
}

}  // namespace plim::fsafe
