/*
 * Converts rows of a View into the byte layout an encoder asks for, and tells whether a view needs
 * an alpha channel. fill_row copies whole rows or pixels when the formats match. Otherwise it
 * reads 16-bit channels through color_at or moves bytes directly, and unpremultiply undoes
 * premultiplied colour where a straight-alpha output needs it.
 */
#include "photo/rows.h"

#include <cstring>

namespace plim::photo {
namespace {

bool has_alpha(PixelFormat f) {
  return f == PixelFormat::kGrayAlpha || f == PixelFormat::kRGBA || f == PixelFormat::kRGBAPremul;
}

// Only meaningful for formats with alpha: grey-alpha keeps alpha in byte 1, the RGBA formats in
// byte 3.
int alpha_index(PixelFormat f) { return f == PixelFormat::kGrayAlpha ? 1 : 3; }

// Premultiplied 8-bit colour back to straight colour, as the platform's colour interface
// converts 16-bit premultiplied values.
uint8_t unpremultiply(uint8_t c, uint8_t a) {
  // A fully transparent pixel becomes black.
  if (a == 0) return 0;
  uint64_t c16 = c * 0x101u, a16 = a * 0x101u;
  // Example: c 64, a 128 give 16448*65535/32896 = 32767, and 32767 >> 8 = 127; c 128, a 255 stays
  // 128.
  return static_cast<uint8_t>((c16 * 0xffff / a16) >> 8);
}

}  // namespace

bool opaque(const View& v) {
  if (!has_alpha(v.format)) return true;
  const int ai = alpha_index(v.format);
  for (int y = 0; y < v.height; ++y) {
    for (int x = 0; x < v.width; ++x) {
      if (v.pixel(x, y)[ai] != 255) return false;
    }
  }
  return true;
}

void fill_row(const View& v, int y, PixelFormat out, uint8_t* dst) {
  const int n = channels(out);
  // Same layout and contiguous source: one copy.
  if (out == v.format && v.step_x == n) {
    std::memcpy(dst, v.pixel(0, y), static_cast<size_t>(v.width) * n);
    return;
  }
  for (int x = 0; x < v.width; ++x, dst += n) {
    const uint8_t* p = v.pixel(x, y);
    if (out == v.format) {
      std::memcpy(dst, p, static_cast<size_t>(n));
      continue;
    }
    switch (out) {
      case PixelFormat::kGray:
        // Takes the red channel of color_at, so colour sources keep only red.
        dst[0] = static_cast<uint8_t>(color_at(v.format, p).r >> 8);
        break;
      case PixelFormat::kGrayAlpha: {
        RGBA64 c = color_at(v.format, p);
        dst[1] = static_cast<uint8_t>(c.a >> 8);
        // Alpha is written first because unpremultiply needs it.
        dst[0] = unpremultiply(static_cast<uint8_t>(c.r >> 8), dst[1]);
        break;
      }
      case PixelFormat::kRGB: {
        RGBA64 c = color_at(v.format, p);
        dst[0] = static_cast<uint8_t>(c.r >> 8);
        dst[1] = static_cast<uint8_t>(c.g >> 8);
        dst[2] = static_cast<uint8_t>(c.b >> 8);
        break;
      }
      case PixelFormat::kRGBA:
      case PixelFormat::kRGBAPremul:
        // Premultiplied sources divide alpha back out; grey-alpha copies grey into all three
        // colours; sources without alpha get alpha 255.
        if (v.format == PixelFormat::kRGBAPremul) {
          dst[3] = p[3];
          for (int i = 0; i < 3; ++i) dst[i] = unpremultiply(p[i], p[3]);
        } else if (v.format == PixelFormat::kGrayAlpha) {
          dst[0] = dst[1] = dst[2] = p[0];
          dst[3] = p[1];
        } else {
          dst[0] = p[0];
          dst[1] = v.format == PixelFormat::kGray ? p[0] : p[1];
          dst[2] = v.format == PixelFormat::kGray ? p[0] : p[2];
          dst[3] = 255;
        }
        break;
    }
  }
}

}  // namespace plim::photo
