/*
 * Checks a video library: first the record count, then each record's key, file name, size,
 * dimensions, duration, name and poster, stopping at the first record that fails.
 */
#include "video/record.h"

#include <cmath>

#include <re2/re2.h>

#include "base/text.h"
#include "photo/photo.h"

namespace plim::video {

Status Validate(const VideoLibrary& library) {
  // The file name must be 64 lowercase hex digits followed by ".mp4", the form Metadata::File
  // takes.
  static const RE2 kFile("^[0-9a-f]{64}\\.mp4$");
  if (library.size() > kMaxLibraryVideos) return fail("video library is limited to 50 videos");
  for (const auto& [key, v] : library) {
    bool ok = v != nullptr && photo::valid_library_key(key) && RE2::FullMatch(v->File, kFile) &&
              v->Size >= 1 && v->Size <= kMaxVideoBytes && v->Width >= 1 && v->Width <= 8192 &&
              v->Height >= 1 && v->Height <= 8192 && std::isfinite(v->Duration) &&
              v->Duration > 0 && v->Name.size() <= 200 && valid_utf8(v->Name) &&
              (v->Poster.empty() || photo::valid_library_key(v->Poster));
    if (!ok) return fail("invalid video metadata");
  }
  return {};
}

}  // namespace plim::video
