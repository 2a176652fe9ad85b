/*
 * Writes a site folder as a gzip-compressed tar stream. pack opens the folder as an fsafe::Root,
 * stacks TarWriter on GzipWriter over `out`, and walks the tree. For each path the walk reports,
 * Packer decides whether it ships, checks its type again with lstat, and writes either a directory
 * header or a file header followed by the file's bytes. The tar writer is closed before the gzip
 * writer, so the end-of-archive blocks are compressed into the same member.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

#include "base/unique_fd.h"
#include "fsafe/files.h"
#include "fsafe/root.h"
#include "fsafe/walk.h"
#include "release/gzip.h"
#include "release/release.h"
#include "release/tar.h"
#include "sitefiles/included.h"

namespace plim::release {
namespace {

constexpr std::string_view kConfigName = ".plim.config.json";

// Opens the walked regular file `path` for reading, refusing anything that is not the
// same regular file that the walk examined.
Result<UniqueFd> open_walked(const fsafe::Root& root, const std::string& path,
                             const struct stat& walked) {
  auto dir = fsafe::pinned_dir(root, fsafe::path_dir(path));
  if (!dir) return fail(dir.error());
  std::string name(fsafe::path_base(path));
  // O_NONBLOCK keeps the open from waiting if the name has become a FIFO; the S_ISREG check below
  // then refuses it.
  UniqueFd fd(::openat(dir->fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    // With O_NOFOLLOW, ELOOP means the name is now a symbolic link; ENOENT means it is gone. Both
    // changed after the walk saw the file.
    if (errno == ELOOP || errno == ENOENT) return failf("file changed while packaging: {}", path);
    return fail(Error::from_errno(errno, "open " + path));
  }
  struct stat st {};
  // same_file compares the open file with the walk's stat, so a file replaced between the walk and
  // the open is refused.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !fsafe::same_file(st, walked)) {
    return failf("file changed while packaging: {}", path);
  }
  return fd;
}

// Reads at most `limit` bytes of an open file.
Result<std::string> read_up_to(int fd, size_t limit) {
  // The buffer starts at the limit and is cut to the count read_full returned, so a shorter file
  // comes back at its real length.
  std::string out(limit, '\0');
  stream::FdReader in(fd);
  auto n = stream::read_full(in, out);
  if (!n) return fail(n.error());
  out.resize(*n);
  return out;
}

// Copies exactly `size` bytes of an open file into the archive.
Status copy_exact(int fd, int64_t size, TarWriter& tar, std::vector<char>& buf) {
  stream::FdReader in(fd);
  while (size > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(size, static_cast<int64_t>(buf.size())));
    auto n = in.read(std::span(buf.data(), want));
    if (!n) return fail(n.error());
    // The header has already promised `size` bytes, so a file that shrank while it was copied
    // fails here instead of leaving a short entry.
    if (*n == 0) return fail("unexpected EOF");
    if (auto st = tar.write(std::string_view(buf.data(), *n)); !st) return st;
    size -= static_cast<int64_t>(*n);
  }
  return {};
}

class Packer {
 public:
  Packer(const fsafe::Root& root, TarWriter& tar) : root_(root), tar_(tar), buf_(256 * 1024) {}

  Result<fsafe::WalkStep> visit(const std::string& path, mode_t type) {
    if (path == ".") return fsafe::WalkStep::kContinue;
    if (!sitefiles::Included(path)) {
      // Skipping an excluded directory keeps the walk out of its contents; an excluded file is
      // simply passed over.
      return type == S_IFDIR ? fsafe::WalkStep::kSkipDir : fsafe::WalkStep::kContinue;
    }
    if (type == S_IFLNK) return failf("symlink in release: {}", path);
    if (type != S_IFDIR && type != S_IFREG) return failf("unsupported release file: {}", path);
    // The count rises before anything is written for the entry, so the 10001st shippable path
    // fails with no header written for it.
    if (++entries_ > kMaxEntries) return failf("release exceeds {} entries", kMaxEntries);
    auto st = root_.lstat(path);
    if (!st) return fail(st.error());
    // The walk's type is compared with a fresh lstat, so an entry replaced between the two is
    // caught.
    if ((st->st_mode & S_IFMT) != type) return failf("file changed while packaging: {}", path);
    if (type == S_IFDIR) {
      auto ok = tar_.write_header({path, kTypeDirectory, 0755, 0});
      if (!ok) return fail(ok.error());
      return fsafe::WalkStep::kContinue;
    }
    if (auto ok = add_file(path, *st); !ok) return fail(ok.error());
    return fsafe::WalkStep::kContinue;
  }

 private:
  Status add_total(int64_t size) {
    // The check runs after adding, so the file that carries the total past 256 MiB fails before
    // its header is written.
    total_ += size;
    if (total_ > kMaxContentBytes) return fail("release exceeds 256 MiB");
    return {};
  }

  Status add_file(const std::string& path, const struct stat& walked) {
    int64_t size = walked.st_size;
    if (path == kConfigName) {
      // The walked size is a first check. The read below is capped one byte past the limit, so a
      // file that grew after the walk is still caught.
      if (size > kMaxConfigBytes) return fail("site config exceeds 1 MiB");
      auto fd = open_walked(root_, path, walked);
      if (!fd) return fail(fd.error());
      auto raw = read_up_to(fd->get(), kMaxConfigBytes + 1);
      if (!raw) return fail(raw.error());
      if (static_cast<int64_t>(raw->size()) > kMaxConfigBytes) {
        return fail("site config exceeds 1 MiB");
      }
      auto runtime = sitefiles::RuntimeConfig(*raw);
      if (!runtime) return fail(runtime.error());
      // The size counted and declared in the header is that of the rewritten configuration, not
      // the file on disk.
      if (auto st = add_total(static_cast<int64_t>(runtime->size())); !st) return st;
      if (auto st =
              tar_.write_header({path, kTypeRegular, 0644, static_cast<int64_t>(runtime->size())});
          !st) {
        return st;
      }
      return tar_.write(*runtime);
    }
    // An ordinary file's header uses the walked size before the file is opened. copy_exact then
    // reads exactly that many bytes, so any bytes beyond that size are not read.
    if (auto st = add_total(size); !st) return st;
    if (auto st = tar_.write_header({path, kTypeRegular, 0644, size}); !st) return st;
    auto fd = open_walked(root_, path, walked);
    if (!fd) return fail(fd.error());
    return copy_exact(fd->get(), size, tar_, buf_);
  }

  const fsafe::Root& root_;
  TarWriter& tar_;
  std::vector<char> buf_;
  size_t entries_ = 0;
  int64_t total_ = 0;
};

}  // namespace

Status pack(const std::string& folder, stream::Writer& out) {
  auto root = fsafe::Root::open(folder);
  if (!root) return fail(root.error());
  GzipWriter gz(out);
  TarWriter tar(gz);
  Packer packer(*root, tar);
  auto walked = fsafe::walk(
      *root, ".", [&](const std::string& path, mode_t type) { return packer.visit(path, type); });
  if (!walked) return walked;
  // The tar end blocks must pass through gz before the gzip trailer is written, so the order of
  // these two closes matters.
  if (auto st = tar.close(); !st) return st;
  return gz.close();
}

}  // namespace plim::release
