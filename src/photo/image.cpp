/*
 * Converts stored 8-bit pixels into 16-bit premultiplied colours and allocates zeroed, unpadded
 * pixel buffers within the module's size limits.
 */
#include "photo/image.h"

#include <new>

namespace plim::photo {

int channels(PixelFormat f) {
  switch (f) {
    case PixelFormat::kGray:
      return 1;
    case PixelFormat::kGrayAlpha:
      return 2;
    case PixelFormat::kRGB:
      return 3;
    case PixelFormat::kRGBA:
    case PixelFormat::kRGBAPremul:
      return 4;
  }
  // Reached only for a value outside the enum.
  return 4;
}

namespace {

// 8-bit to 16-bit: 0xab becomes 0xabab, so 0xff maps to 0xffff.
uint32_t widen(uint8_t v) { return static_cast<uint32_t>(v) * 0x101; }

// Straight to premultiplied, as the platform's colour interface does it.
// Opaque and fully transparent pixels, the common ones, skip the arithmetic.
uint32_t premultiply(uint8_t c, uint32_t a16) {
  if (a16 == 0xffff) return widen(c);
  if (a16 == 0) return 0;
  // Exact in 32 bits because both factors are at most 0xffff; for example c = 0x80 and a16 =
  // 0x8080 give 32896 * 32896 / 65535 = 16512 (0x4080).
  return widen(c) * a16 / 0xffff;
}

}  // namespace

RGBA64 color_at(PixelFormat f, const uint8_t* p) {
  switch (f) {
    case PixelFormat::kGray: {
      uint32_t v = widen(p[0]);
      return {v, v, v, 0xffff};
    }
    case PixelFormat::kGrayAlpha: {
      uint32_t a = widen(p[1]);
      uint32_t v = premultiply(p[0], a);
      return {v, v, v, a};
    }
    case PixelFormat::kRGB:
      return {widen(p[0]), widen(p[1]), widen(p[2]), 0xffff};
    case PixelFormat::kRGBA: {
      uint32_t a = widen(p[3]);
      return {premultiply(p[0], a), premultiply(p[1], a), premultiply(p[2], a), a};
    }
    case PixelFormat::kRGBAPremul:
      // Colour is already premultiplied, so it is only widened.
      return {widen(p[0]), widen(p[1]), widen(p[2]), widen(p[3])};
  }
  return {};
}

Result<Image> Image::make(int width, int height, PixelFormat format) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
      static_cast<int64_t>(width) * height > kMaxPixels) {
    return fail("image dimensions out of range");
  }
  Image img;
  img.width_ = width;
  img.height_ = height;
  img.format_ = format;
  // Rows have no padding: stride is exactly width times bytes per pixel.
  img.stride_ = static_cast<size_t>(width) * channels(format);
  // The trailing () zeroes the pixels; nothrow turns allocation failure into a null pointer, so it
  // is returned as an error instead of being thrown.
  img.pix_.reset(new (std::nothrow) uint8_t[img.stride_ * static_cast<size_t>(height)]());
  if (!img.pix_) return fail("out of memory for image");
  return img;
}

View Image::view() const {
  auto ch = static_cast<ptrdiff_t>(channels(format_));
  // Steps of one pixel and one row give the image in its stored orientation.
  return View{pix_.get(), ch, static_cast<ptrdiff_t>(stride_), width_, height_, format_};
}

}  // namespace plim::photo
