// Where a site keeps its managed media files, and how much storage they may take.
#pragma once

#include <cstdint>
#include <string_view>

namespace plim::sitemedia {

// The media directory, relative to the site folder.
inline constexpr std::string_view kMediaDir = "plim/media";

// The photo files of one media directory together, and the distinct videos one site uses
// together (also the most a media directory receiving installed videos may hold).
inline constexpr int64_t kMaxPhotoStorageBytes = 67108864;  // 64 MiB
inline constexpr int64_t kMaxVideoStorageBytes = 67108864;  // 64 MiB

}  // namespace plim::sitemedia
