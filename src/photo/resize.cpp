#include "photo/resize.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "photo/divide.h"

namespace plim::photo {
namespace {

struct Sums {
  uint64_t r = 0, g = 0, b = 0, a = 0;
};

// Adds the 16-bit premultiplied channels of one pixel. Opaque formats add 8-bit values; the
// caller widens those sums by 0x101 once per box, which gives the same totals.
template <PixelFormat F>
inline void add(Sums& s, const uint8_t* p) {
  if constexpr (F == PixelFormat::kGray) {
    s.r += p[0];
  } else if constexpr (F == PixelFormat::kRGB) {
    s.r += p[0];
    s.g += p[1];
    s.b += p[2];
  } else {
    RGBA64 c = color_at(F, p);
    s.r += c.r;
    s.g += c.g;
    s.b += c.b;
    s.a += c.a;
  }
}

// Averages the box of output pixel (x, y) into dst. The box is walked along memory: rows
// of the source first when the view's columns are adjacent in memory, columns first when
// the view is turned (its rows then run down the source's columns).
template <PixelFormat F>
void average_box(const View& src, int x0, int x1, int y0, int y1, bool columns_inner,
                 Divider& divide, uint8_t* dst) {
  Sums s;
  if (columns_inner) {
    for (int sy = y0; sy < y1; ++sy) {
      for (int sx = x0; sx < x1; ++sx) add<F>(s, src.pixel(sx, sy));
    }
  } else {
    for (int sx = x0; sx < x1; ++sx) {
      for (int sy = y0; sy < y1; ++sy) add<F>(s, src.pixel(sx, sy));
    }
  }
  const uint64_t n = static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
  if constexpr (F == PixelFormat::kGray) {
    s.g = s.b = s.r;
  }
  if constexpr (F == PixelFormat::kGray || F == PixelFormat::kRGB) {
    s.r *= 0x101;
    s.g *= 0x101;
    s.b *= 0x101;
    s.a = n * 0xffff;
  }
  divide.set(n);
  dst[0] = static_cast<uint8_t>(divide(s.r) >> 8);
  dst[1] = static_cast<uint8_t>(divide(s.g) >> 8);
  dst[2] = static_cast<uint8_t>(divide(s.b) >> 8);
  dst[3] = static_cast<uint8_t>(divide(s.a) >> 8);
}

// Visits the output in an order that reads the source along memory (see average_box).
template <PixelFormat F>
void average(const View& src, Image& out, const std::vector<int>& xs, const std::vector<int>& ys) {
  const int w = out.width(), h = out.height();
  const bool columns_inner = std::abs(src.step_x) <= std::abs(src.step_y);
  Divider divide;
  auto box = [&](int x, int y) {
    average_box<F>(src, xs[x], xs[x + 1], ys[y], ys[y + 1], columns_inner, divide,
                   out.row(y) + 4 * x);
  };
  if (columns_inner) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) box(x, y);
    }
  } else {
    // Bands of output columns keep the writes within a few cache lines per output row.
    constexpr int kBand = 16;
    for (int xb = 0; xb < w; xb += kBand) {
      const int xe = std::min(w, xb + kBand);
      for (int y = 0; y < h; ++y) {
        for (int x = xb; x < xe; ++x) box(x, y);
      }
    }
  }
}

// Box edges: edge[i] = size * i / n for i = 0..n.
std::vector<int> edges(int size, int n) {
  std::vector<int> e(static_cast<size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) e[i] = static_cast<int>(static_cast<int64_t>(size) * i / n);
  return e;
}

}  // namespace

Result<Image> downsample(const View& src, int w, int h) {
  if (w < 1 || h < 1 || w > src.width || h > src.height) return fail("invalid downsample size");
  auto out = Image::make(w, h, PixelFormat::kRGBAPremul);
  if (!out) return fail(out.error());
  std::vector<int> xs = edges(src.width, w), ys = edges(src.height, h);
  switch (src.format) {
    case PixelFormat::kGray:
      average<PixelFormat::kGray>(src, *out, xs, ys);
      break;
    case PixelFormat::kGrayAlpha:
      average<PixelFormat::kGrayAlpha>(src, *out, xs, ys);
      break;
    case PixelFormat::kRGB:
      average<PixelFormat::kRGB>(src, *out, xs, ys);
      break;
    case PixelFormat::kRGBA:
      average<PixelFormat::kRGBA>(src, *out, xs, ys);
      break;
    case PixelFormat::kRGBAPremul:
      average<PixelFormat::kRGBAPremul>(src, *out, xs, ys);
      break;
  }
  return out;
}

}  // namespace plim::photo
