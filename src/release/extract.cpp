/*
 * Unpacks a gzip-compressed tar stream into an empty folder. extract opens the folder as an
 * fsafe::Root and checks that it is empty. It then stacks TarReader on GzipReader and feeds each
 * header to one Extractor, which checks the name, type and running size total before creating the
 * folder or file through handles pinned under the root. After the tar end marker, one more byte is
 * requested from the gzip stream so that trailing data is refused.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "base/unique_fd.h"
#include "fsafe/root.h"
#include "release/gzip.h"
#include "release/release.h"
#include "release/tar.h"
#include "sitefiles/included.h"

namespace plim::release {
namespace {

class Extractor {
 public:
  // A single 256 KiB buffer is reused to copy every file's content.
  Extractor(const fsafe::Root& root, TarReader& tar) : root_(root), tar_(tar), buf_(256 * 1024) {}

  Status entry(const TarHeader& h) {
    bool shippable = h.name != "." && sitefiles::Included(h.name);
    // The size limit is checked as a subtraction so that adding cannot overflow. With total_ at
    // 200 MiB, a 100 MiB entry fails because only 56 MiB remain.
    if (!shippable || names_.contains(h.name) || names_.size() + 1 > kMaxEntries || h.size < 0 ||
        h.size > kMaxContentBytes - total_) {
      return failf("invalid, duplicate, or oversized archive entry {}", quote(h.name));
    }
    if (h.type == kTypeDirectory && h.size != 0) return fail("directory contains data");
    if (h.type != kTypeDirectory && h.type != kTypeRegular) {
      return failf("unsupported archive entry {}", quote(h.name));
    }
    names_.insert(h.name);
    if (h.type == kTypeDirectory) {
      if (auto st = make_dir(h.name); !st) return st;
    } else if (auto st = write_file(h); !st) {
      return st;
    }
    // total_ grows only after the entry has been created; directories add nothing because their
    // size must be 0.
    total_ += h.size;
    return {};
  }

 private:
  // The pinned parent folder of `path`, created when missing. Consecutive files of one
  // folder reuse the handle.
  Result<const fsafe::Root*> parent_of(std::string_view path) {
    std::string_view dir = fsafe::path_dir(path);
    // Entries of one folder usually follow each other, so the pinned handle is kept until an entry
    // in a different folder replaces it.
    if (parent_.valid() && dir == parent_path_) return &parent_;
    if (auto st = fsafe::make_dirs(root_, dir, 0755); !st) return fail(st.error());
    auto pinned = fsafe::pinned_dir(root_, dir);
    if (!pinned) return fail(pinned.error());
    parent_ = std::move(*pinned);
    parent_path_ = std::string(dir);
    return &parent_;
  }

  // Creates the folder `path` (its parents too, when missing); an existing folder is kept.
  Status make_dir(const std::string& path) {
    auto parent = parent_of(path);
    if (!parent) return fail(parent.error());
    std::string base(fsafe::path_base(path));
    // EEXIST is accepted only when fstatat, without following links, shows a real directory; a
    // link or a file with that name is refused.
    if (::mkdirat((*parent)->fd(), base.c_str(), 0755) == 0) return {};
    if (errno != EEXIST) return fail(Error::from_errno(errno, "mkdir " + path));
    struct stat st {};
    if (::fstatat((*parent)->fd(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode)) {
      return failf("not a real directory: {}", path);
    }
    return {};
  }

  Status write_file(const TarHeader& h) {
    auto parent = parent_of(h.name);
    if (!parent) return fail(parent.error());
    std::string base(fsafe::path_base(h.name));
    UniqueFd fd(::openat((*parent)->fd(), base.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) return fail(Error::from_errno(errno, "open " + h.name));
    stream::FdWriter out(fd.get());
    int64_t left = h.size;
    while (left > 0) {
      size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buf_.size())));
      auto n = tar_.read(std::span(buf_.data(), want));
      if (!n) return fail(n.error());
      // A zero-byte read before `size` bytes have arrived means the tar stream ended in the middle
      // of this entry.
      if (*n == 0) return fail("unexpected EOF");
      if (auto st = out.write(std::string_view(buf_.data(), *n)); !st) {
        return fail(wrap(st.error(), "write " + h.name));
      }
      left -= static_cast<int64_t>(*n);
    }
    // release takes the descriptor out of the UniqueFd so that close is called once and its error
    // can be reported.
    if (::close(fd.release()) != 0) return fail(Error::from_errno(errno, "close " + h.name));
    return {};
  }

  const fsafe::Root& root_;
  TarReader& tar_;
  std::vector<char> buf_;
  std::unordered_set<std::string> names_;
  int64_t total_ = 0;
  fsafe::Root parent_;
  std::string parent_path_;
};

}  // namespace

Status extract(stream::Reader& in, const std::string& destination) {
  auto root = fsafe::Root::open(destination);
  if (!root) return fail(root.error());
  auto existing = fsafe::read_dir(*root, ".");
  if (!existing) return fail(existing.error());
  // This check runs before any archive byte is read, so a non-empty destination is refused without
  // consuming `in`.
  if (!existing->empty()) return fail("release destination must be empty");
  GzipReader gz(in);
  TarReader tar(gz);
  Extractor extractor(*root, tar);
  for (;;) {
    auto header = tar.next();
    if (!header) return fail(header.error());
    if (!*header) break;
    if (auto st = extractor.entry(**header); !st) return st;
  }
  // After the tar end blocks, the gzip stream must yield no more bytes; a non-gzip tail fails
  // inside read and extra tar data fails below.
  char extra = 0;
  auto n = gz.read(std::span(&extra, 1));
  if (!n) return fail(n.error());
  if (*n != 0) return fail("unexpected data after tar archive");
  return {};
}

}  // namespace plim::release
