// Managed videos of a site: opening and re-checking video files safely, the open handles a
// loaded project keeps for streaming, and installing the videos a content file references
// into another media directory (deployment staging).
//
// Video files live in the media directory (plim/media/ by default), named by the SHA-256 of
// their bytes and ".mp4". Unlike photos they are never held in memory: a Project keeps each
// one open and every request reads it at explicit offsets, so any number of requests may
// share one handle.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "fsafe/root.h"
#include "snips/store.h"

namespace plim::sitemedia {

// An open video file. Move-only owner of its descriptor; read it only at explicit offsets.
class VideoFile {
 public:
  VideoFile() = default;
  explicit VideoFile(int fd) : fd_(fd) {}
  ~VideoFile();
  VideoFile(VideoFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  VideoFile& operator=(VideoFile&& o) noexcept;
  VideoFile(const VideoFile&) = delete;
  VideoFile& operator=(const VideoFile&) = delete;

  [[nodiscard]] int fd() const { return fd_; }
  // The status of the open file (errno kept on failure).
  [[nodiscard]] Result<struct stat> stat() const;

 private:
  int fd_ = -1;
};

// One open video of a loaded project: the file, its status when it was opened and checked,
// and its file name. Shared by the project and the requests streaming it; the file closes
// with the last reference.
struct VideoAsset {
  VideoFile file;
  struct stat info {};
  std::string name;
};

// Opens the managed video `name` in the media directory `dir` (an OS path):
//   "invalid video filename" unless name matches ^[0-9a-f]{64}\.mp4$;
//   "invalid media directory" when dir is not a directory (a link included);
//   "directory changed: %s" when dir was swapped while it was opened;
//   the status error of the name (errno kept: is_not_exist() tells a missing file);
//   "video must be a regular file"; "hard-linked videos are unsupported";
//   "invalid or changed video file" when the opened file is not the one examined or is
//   larger than 26214400 bytes.
Result<VideoFile> open_video(const std::string& dir, std::string_view name);

// True for a managed video file name: 64 lowercase hexadecimal digits and ".mp4".
bool valid_video_name(std::string_view name);

// The media directory `dir` (an OS path) as a root pinned to the directory that was
// examined: the last element is never followed as a link, and a directory swapped in between
// is refused. Errors: the status error, "invalid media directory", "directory changed: %s".
Result<fsafe::Root> pinned_media_dir(const std::string& dir);

// Inspects the open file as MP4 and compares File, Size, Width, Height and Duration with
// `record` ("video metadata/checksum mismatch"); inspection and read errors are returned.
Status check_video(const VideoFile& file, const video::Video& record);

// Makes the media directory `target` hold every video `store` references, copying missing
// ones from the media directory `source`; does nothing when the store references no video.
// Creates `target` (mode 0750) when missing. Files already in `target` are checked, never
// replaced, and unreferenced ones are kept. Errors: "invalid media directory", "invalid video
// file" (an entry of target that is not a regular file), "video storage exceeds 64 MiB
// including retained files", "video changed while copying", and those of OpenVideo,
// CheckVideo and the atomic write. Videos copied before an error stay.
Status install_videos(const std::string& source, const std::string& target,
                      const snips::Store& store);

}  // namespace plim::sitemedia
