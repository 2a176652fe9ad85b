// Managed video records and the video library check.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/error.h"

namespace plim::video {

inline constexpr size_t kMaxLibraryVideos = 50;
inline constexpr int64_t kMaxVideoBytes = 26214400;

// The facts of an inspected MP4 file.
struct Metadata {
  std::string File;     // sha256 hex of the whole file + ".mp4"
  int64_t Size = 0;     // bytes, 1..26214400
  int Width = 0;        // 1..8192
  int Height = 0;       // 1..8192
  double Duration = 0;  // seconds, finite and above 0
  bool operator==(const Metadata&) const = default;
};

struct Video : Metadata {
  std::string Name;    // display name, at most 200 bytes of UTF-8
  std::string Poster;  // library key of a poster photo, or empty
  bool operator==(const Video&) const = default;
};

using VideoLibrary = std::map<std::string, std::shared_ptr<const Video>>;

// "video library is limited to 50 videos", or "invalid video metadata" for the first bad
// record (a null record included).
Status Validate(const VideoLibrary& library);

}  // namespace plim::video
