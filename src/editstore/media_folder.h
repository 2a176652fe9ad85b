// The media folder of an edit store: where uploaded photos and videos are stored, each under
// the name its content gives it (SHA-256 hex and extension), within the storage limits of
// sitemedia: 64 MiB for photos and another 64 MiB for videos.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "photo/photo.h"
#include "photo/process.h"

namespace plim::editstore {

class MediaFolder {
 public:
  // The folder `name` inside `parent` (a relative slash path, "." for base itself) below the
  // trusted OS folder `base`. `local_site` set: `base` is a local site folder whose private
  // runtime entries are kept out of version control before the first file is stored.
  MediaFolder(std::string base, std::string parent, std::string name, bool local_site);

  // The folder as an OS path.
  [[nodiscard]] std::string path() const;

  // Stores an uploaded JPEG or PNG as photo::Process turned it (`processed`, its outcome)
  // with save_bytes. A processing failure is a MediaValidationError with the processing
  // message.
  Result<std::shared_ptr<const photo::Photo>> save_photo(
      const Result<photo::Processed>& processed) const;

  // Stores `bytes` as the file `file` (video: a ".mp4" video, else a photo):
  //   creates the folder (0750) when missing; "invalid media directory" when it is not a real
  //   directory; "invalid media file" for an entry that is not a regular file; "hard-linked
  //   media files are unsupported"; an existing file with equal bytes is kept and "immutable
  //   media file differs" refuses different ones; a write that would bring the files of its
  //   kind above 64 MiB fails with the MediaValidationError "Media storage is full (64 MiB).
  //   Ask your developer to archive unused files."; otherwise an atomic write.
  Status save_bytes(std::string_view file, std::string_view bytes, bool video) const;

 private:
  std::string base_;
  std::string parent_;
  std::string name_;
  bool local_site_ = false;
};

}  // namespace plim::editstore
