// Managed photos from uploaded or seeded bytes, and the check of stored photo bytes.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "photo/photo.h"

namespace plim::photo {

inline constexpr size_t kMaxPhotoBytes = 8388608;  // input, output and stored bytes: 8 MiB
inline constexpr size_t kMaxNameBytes = 200;
inline constexpr size_t kMaxAltBytes = 1000;
inline constexpr int kMaxOutputSide = 2048;
inline constexpr int kJPEGQuality = 85;

// A processed photo: its record and the bytes to store as plim/media/<photo.File>.
struct Processed {
  Photo photo;
  std::string bytes;
};

// Turns JPEG or PNG bytes into a managed photo: checks the limits and the header, decodes,
// turns a JPEG upright by its EXIF orientation, shrinks to at most 2048 pixels per side by
// area averaging, and re-encodes (PNG stays PNG, JPEG becomes baseline JPEG at quality 85
// without metadata). The same input always gives the same bytes and File.
// Errors, in the order checked: "photo or description exceeds limits", "choose a JPEG or PNG
// photo", "photo exceeds 20 megapixels", "photo could not be decoded", an encoder error,
// "processed photo exceeds 8 MiB".
Result<Processed> Process(std::string_view bytes, std::string_view name, std::string_view alt);

// Checks that stored bytes are the photo the record describes: "invalid photo filename",
// "photo exceeds 8 MiB", "photo checksum mismatch", a header error of ReadHeader unchanged,
// or "photo metadata mismatch" (format and extension, width and height). Name and Alt are
// not looked at.
Status CheckBytes(const Photo& photo, std::string_view bytes);

}  // namespace plim::photo
