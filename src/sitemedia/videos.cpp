// Opening and checking one managed video file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "fsafe/root.h"
#include "sitemedia/videos.h"
#include "video/mp4.h"

namespace plim::sitemedia {

bool valid_video_name(std::string_view name) {
  // Example: 64 hex digits plus ".mp4" make 68 characters. Uppercase hex fails, because only 'a'
  // to 'f' are accepted.
  if (name.size() != 68 || name.substr(64) != ".mp4") return false;
  for (char c : name.substr(0, 64)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<fsafe::Root> pinned_media_dir(const std::string& dir) {
  struct stat before {};
  if (::lstat(dir.c_str(), &before) != 0) return fail(Error::from_errno(errno, "lstat " + dir));
  if (!S_ISDIR(before.st_mode)) return fail("invalid media directory");
  // O_NOFOLLOW refuses a final link that appeared after the lstat, and the fstat comparison below
  // catches any other swap.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno, "open " + dir));
  fsafe::Root root = fsafe::Root::adopt(fd, dir);
  struct stat after {};
  if (::fstat(fd, &after) != 0 || !fsafe::same_file(before, after))
    return failf("directory changed: {}", dir);
  return root;
}

VideoFile::~VideoFile() {
  if (fd_ >= 0) ::close(fd_);
}

VideoFile& VideoFile::operator=(VideoFile&& o) noexcept {
  if (this != &o) {
    // The old descriptor is closed before taking the other one, and the source is left at -1 so
    // its destructor closes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

Result<struct stat> VideoFile::stat() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return fail(Error::from_errno(errno, "stat video"));
  return st;
}

Result<VideoFile> open_video(const std::string& dir, std::string_view name) {
  if (!valid_video_name(name)) return fail("invalid video filename");
  auto root = pinned_media_dir(dir);
  if (!root) return fail(root.error());
  auto examined = root->lstat(name);
  if (!examined) return fail(examined.error());
  if (!S_ISREG(examined->st_mode)) return fail("video must be a regular file");
  if (examined->st_nlink > 1) return fail("hard-linked videos are unsupported");
  std::string n(name);
  // O_NONBLOCK keeps the open from blocking if the name was swapped for a FIFO, and the identity
  // check after it rejects such a file.
  int fd = ::openat(root->fd(), n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno, "open " + n));
  VideoFile file(fd);
  auto opened = file.stat();
  // The lstat and fstat results must name the same file, so a replacement between the two is
  // refused. The size cap is checked on the file actually opened.
  if (!opened || !fsafe::same_file(*examined, *opened) || opened->st_size > video::kMaxVideoBytes) {
    return fail("invalid or changed video file");
  }
  return file;
}

Status check_video(const VideoFile& file, const video::Video& record) {
  auto st = file.stat();
  if (!st) return fail(st.error());
  // Inspection reads through the descriptor at offsets, using the size from fstat, and its results
  // are compared field by field with the record.
  auto m = video::Inspect(video::FileReader(file.fd()), st->st_size);
  if (!m) return fail(m.error());
  if (m->File != record.File || m->Size != record.Size || m->Width != record.Width ||
      m->Height != record.Height || m->Duration != record.Duration) {
    return fail("video metadata/checksum mismatch");
  }
  return {};
}

}  // namespace plim::sitemedia
