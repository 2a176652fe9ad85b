// Camera orientation of JPEG photos: reading the EXIF value and presenting an image upright.
#pragma once

#include <string_view>

#include "photo/image.h"

namespace plim::photo {

// The EXIF orientation (1 to 8) of JPEG bytes. Markers are read from offset 2; the search
// stops at the start of scan or end of image, and the first APP1 "Exif" segment whose first
// directory holds an orientation entry (tag 0x0112, type short, count 1) decides. Anything
// missing, malformed, out of range or past the search limits gives 1. Never reads outside
// `jpeg`.
int jpegOrientation(std::string_view jpeg);

// The oriented view: the source image presented as orientation `rotation` (2 to 8) asks,
// without copying pixels. Values 2 to 4 keep the source's size, 5 to 8 swap width and height.
// Borrows the source, which must outlive the view.
class Oriented {
 public:
  // Precondition: 2 <= rotation <= 8 (other values present the source unchanged).
  Oriented(const Image& src, int rotation) : src_(&src), rotation_(rotation) {}

  [[nodiscard]] PixelFormat ColorModel() const { return src_->ColorModel(); }
  [[nodiscard]] Rect Bounds() const;
  [[nodiscard]] RGBA64 At(int x, int y) const { return view().At(x, y); }
  // The presentation as a View over the source's pixels.
  [[nodiscard]] View view() const;

 private:
  const Image* src_;
  int rotation_;
};

}  // namespace plim::photo
