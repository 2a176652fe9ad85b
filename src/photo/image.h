// Decoded images in memory and read-only views over them.
//
// An Image owns 8-bit pixels in one of a few colour models, rows top to bottom, starting at
// the point (0, 0). A View reads pixels of an image through two steps (one per output column,
// one per output row), so a mirrored or rotated presentation of an image costs no copy.
// Colours are reported the way the platform's image interface reports them: 16-bit red,
// green, blue and alpha, with colour premultiplied by alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/error.h"

namespace plim::photo {

// Width and height limits of any image this module allocates: each side 1 to 20000 and at
// most 20000000 pixels, so no decoded or resized image exceeds 80 MB.
inline constexpr int kMaxSide = 20000;
inline constexpr int64_t kMaxPixels = 20000000;

// The colour model of 8-bit pixels: channel layout. kRGBA carries straight alpha; kRGBAPremul
// carries colour already multiplied by alpha (what downsample produces).
enum class PixelFormat { kGray, kGrayAlpha, kRGB, kRGBA, kRGBAPremul };

// Bytes per pixel of a colour model.
int channels(PixelFormat f);

// A colour as 16-bit premultiplied red, green, blue and alpha (0 to 0xffff).
struct RGBA64 {
  uint32_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const RGBA64&) const = default;
};

// The colour of one pixel stored in format `f` at `p`.
RGBA64 color_at(PixelFormat f, const uint8_t* p);

// A rectangle from (x0, y0) to (x1, y1), upper bounds exclusive.
struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  [[nodiscard]] int dx() const { return x1 - x0; }
  [[nodiscard]] int dy() const { return y1 - y0; }
  bool operator==(const Rect&) const = default;
};

// A read-only presentation of pixels: the pixel (x, y) of the view, 0 <= x < width and
// 0 <= y < height, is at origin + x * step_x + y * step_y. Steps may be negative. A View
// borrows the pixels; the image it reads must outlive it.
struct View {
  const uint8_t* origin = nullptr;
  ptrdiff_t step_x = 0;
  ptrdiff_t step_y = 0;
  int width = 0;
  int height = 0;
  PixelFormat format = PixelFormat::kRGB;

  [[nodiscard]] const uint8_t* pixel(int x, int y) const {
    return origin + (x * step_x + y * step_y);
  }
  [[nodiscard]] RGBA64 At(int x, int y) const { return color_at(format, pixel(x, y)); }
  [[nodiscard]] Rect Bounds() const { return {0, 0, width, height}; }
};

class Image {
 public:
  Image() = default;

  // A zeroed image of w x h pixels, or "image dimensions out of range" when a side is
  // below 1 or above kMaxSide or the pixel count exceeds kMaxPixels.
  static Result<Image> make(int width, int height, PixelFormat format);

  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  [[nodiscard]] PixelFormat ColorModel() const { return format_; }
  [[nodiscard]] Rect Bounds() const { return {0, 0, width_, height_}; }
  [[nodiscard]] size_t stride() const { return stride_; }
  [[nodiscard]] uint8_t* row(int y) { return pix_.get() + static_cast<size_t>(y) * stride_; }
  [[nodiscard]] const uint8_t* row(int y) const {
    return pix_.get() + static_cast<size_t>(y) * stride_;
  }
  [[nodiscard]] RGBA64 At(int x, int y) const { return view().At(x, y); }
  // The image as it is stored.
  [[nodiscard]] View view() const;

 private:
  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::kRGB;
  size_t stride_ = 0;
  std::unique_ptr<uint8_t[]> pix_;
};

}  // namespace plim::photo
