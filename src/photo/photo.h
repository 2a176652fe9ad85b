// Managed photo records and the photo library check.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plim::photo {

inline constexpr size_t kMaxLibraryPhotos = 100;

// A managed photo, stored as plim/media/<File> and served at /media/<File>.
struct Photo {
  std::string File;  // sha256 hex of the bytes + ".jpg" or ".png"
  std::string Name;  // display name, at most 200 bytes
  std::string Alt;   // alternative text, at most 1000 bytes
  int Width = 0;     // 1..2048
  int Height = 0;    // 1..2048
  bool operator==(const Photo&) const = default;
};

using PhotoLibrary = std::map<std::string, std::shared_ptr<const Photo>>;

// True for a managed photo file name: 64 lowercase hexadecimal digits, ".jpg" or ".png".
bool valid_photo_file(std::string_view file);

// True for a library key: an ASCII letter followed by nine ASCII letters or digits.
bool valid_library_key(std::string_view key);

// "photo library is limited to 100 photos", or "invalid photo metadata" for the first
// record with a bad key, file name, name, alt text or size (a null record included).
Status Validate(const PhotoLibrary& library);

}  // namespace plim::photo
