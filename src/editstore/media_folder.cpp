/*
 * Stores media files in a folder below a base folder and keeps the folder's rules on every store.
 * save_bytes checks the name, opens the base, pins the relative parent, creates and pins the media
 * folder, and scans every entry. The scan sums the sizes of files of the same kind and finds any
 * existing file of the name; the atomic write comes last. save_photo turns a processing outcome
 * into a call of save_bytes. The object holds only the paths and the flag, and every call opens
 * the folders again from them.
 */
#include "editstore/media_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/text.h"
#include "editstore/update.h"
#include "editstore/write_hook.h"
#include "fsafe/files.h"
#include "fsafe/ignore.h"
#include "photo/process.h"
#include "sitemedia/storage.h"
#include "sitemedia/videos.h"
#include "video/record.h"

namespace plim::editstore {
namespace {

constexpr std::string_view kStorageFull =
    "Media storage is full (64 MiB). Ask your developer to archive unused files.";

// Creates `name` in `parent` (retrying when interrupted; an existing entry is fine) and opens
// it as a confined root without following a link: "invalid media directory" otherwise.
Result<fsafe::Root> open_media_dir(const fsafe::Root& parent, const std::string& name) {
  // mkdirat fails with EEXIST when the folder is already there. That case is accepted here, and
  // the lstat below checks what the entry really is.
  int rc = 0;
  do {
    rc = ::mkdirat(parent.fd(), name.c_str(), 0750);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno != EEXIST) return fail(Error::from_errno(errno, "mkdir " + name));
  auto st = parent.lstat(name);
  if (!st) return fail(st.error());
  // lstat does not follow links, so a symbolic link named like the folder is refused here, even
  // when it points to a directory.
  if (!S_ISDIR(st->st_mode)) return fail("invalid media directory");
  auto dir = fsafe::pinned_dir(parent, name);
  if (!dir) return fail("invalid media directory");
  return dir;
}

}  // namespace

MediaFolder::MediaFolder(std::string base, std::string parent, std::string name, bool local_site)
    : base_(std::move(base)),
      parent_(std::move(parent)),
      name_(std::move(name)),
      local_site_(local_site) {}

std::string MediaFolder::path() const {
  std::string out = base_;
  // Example: base "/srv/s", parent "plim" and name "media" give "/srv/s/plim/media"; parent "."
  // gives "/srv/s/media".
  if (parent_ != ".") out += "/" + parent_;
  return out + "/" + name_;
}

Result<std::shared_ptr<const photo::Photo>> MediaFolder::save_photo(
    const Result<photo::Processed>& processed) const {
  // A processing failure becomes a MediaValidationError, which marks it as an error the owner can
  // act on.
  if (!processed) return fail(media_validation_error(processed.error().message()));
  if (auto st = save_bytes(processed->photo.File, processed->bytes, false); !st)
    return fail(st.error());
  return std::make_shared<const photo::Photo>(std::move(processed->photo));
}

Status MediaFolder::save_bytes(std::string_view file, std::string_view bytes, bool video) const {
  // The name is checked before any folder is opened or created.
  bool good_name = video ? sitemedia::valid_video_name(file) : photo::valid_photo_file(file);
  if (!good_name) return failf("invalid media file name {}", quote(file));
  // In a local site this runs before the folder is opened, so the first stored file finds the
  // runtime entries already ignored.
  if (local_site_) {
    if (auto st = fsafe::ignore_session_files(base_); !st) return fail(st.error());
  }
  auto base = fsafe::Root::open(base_);
  if (!base) return fail(base.error());
  auto parent = fsafe::pinned_dir(*base, parent_);
  if (!parent) return fail(parent.error());
  auto dir = open_media_dir(*parent, name_);
  if (!dir) return fail(dir.error());

  auto entries = fsafe::read_dir(*dir, ".");
  if (!entries) return fail(entries.error());
  int64_t used = 0;
  bool exists = false;
  for (const fsafe::DirEntry& e : *entries) {
    // Any entry that is not a regular file refuses the whole store, whether readdir reports it
    // that way or the lstat below does.
    if (e.type != S_IFREG) return fail("invalid media file");
    auto st = dir->lstat(e.name);
    if (!st) return fail(st.error());
    if (!S_ISREG(st->st_mode)) return fail("invalid media file");
    if (st->st_nlink > 1) return fail("hard-linked media files are unsupported");
    // The budget counts only files of the requested kind. For a video these are the ".mp4" files;
    // for a photo, every other file. Example: photos totalling 60 MiB plus a 5 MiB photo exceed
    // the 64 MiB photo budget, even when no video is stored.
    if (has_suffix(e.name, ".mp4") == video) used += st->st_size;
    if (e.name == file) exists = true;
  }
  if (exists) {
    // The read of the existing file is bounded by the limit for its kind, one byte more than
    // kMaxVideoBytes for a video.
    size_t limit = video ? static_cast<size_t>(video::kMaxVideoBytes) + 1 : photo::kMaxPhotoBytes;
    auto have = fsafe::read_file_bounded(*dir, file, limit);
    if (!have) return fail(have.error());
    // Equal bytes succeed without a write and without the budget check, so storing the same file
    // again never fails for lack of space.
    if (*have == bytes) return {};
    return fail("immutable media file differs");
  }
  const int64_t budget =
      video ? sitemedia::kMaxVideoStorageBytes : sitemedia::kMaxPhotoStorageBytes;
  // Only new names reach this check, and it compares the current sum plus the new size with the
  // budget.
  if (used + static_cast<int64_t>(bytes.size()) > budget)
    return fail(media_validation_error(std::string(kStorageFull)));
  // The test hook runs before the write and after every refusal, so a hook that fails or pauses
  // sees a write that is about to happen.
  before_save_write("media " + std::string(file));
  return fsafe::write_site_file(*dir, file, bytes);
}

}  // namespace plim::editstore
