/*
 * Tests the photo code: Oriented views for orientations 2 to 8, area-averaging downsample into
 * premultiplied RGBA, exact division by Divider, Image size limits, and PNG and JPEG round trips.
 * numbered builds a grey image whose pixel values identify their coordinates, so a wrong read
 * shows up as a wrong number. Downsample results are checked against sums worked by hand and
 * against reference_average, which averages through the view's At.
 */
#include <gtest/gtest.h>

#include "photo/codec.h"
#include "photo/divide.h"
#include "photo/header.h"
#include "photo/orientation.h"
#include "photo/resize.h"

namespace plim::photo {
namespace {

// A w x h grey image whose pixel (x, y) holds 10 * y + x.
Image numbered(int w, int h) {
  auto img = Image::make(w, h, PixelFormat::kGray);
  EXPECT_TRUE(img);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) img->row(y)[x] = static_cast<uint8_t>(10 * y + x);
  }
  return std::move(*img);
}

// At returns 16-bit channels; an 8-bit grey v reads as v * 257, and the high byte is v again, as
// in 15 * 257 = 3855 and 3855 >> 8 = 15.
int value(RGBA64 c) { return static_cast<int>(c.r >> 8); }

TEST(Oriented, PresentsTheSourceAsTheOrientationAsks) {
  const int W = 3, H = 2;
  Image src = numbered(W, H);
  struct Case {
    int rotation;
    // sx and sy map an output coordinate to the source pixel it must show; for orientation 6
    // output (0, 0) reads source (0, 1), whose value is 10.
    int (*sx)(int x, int y);
    int (*sy)(int x, int y);
  } cases[] = {
      {2, [](int x, int) { return W - 1 - x; }, [](int, int y) { return y; }},
      {3, [](int x, int) { return W - 1 - x; }, [](int, int y) { return H - 1 - y; }},
      {4, [](int x, int) { return x; }, [](int, int y) { return H - 1 - y; }},
      {5, [](int, int y) { return y; }, [](int x, int) { return x; }},
      {6, [](int, int y) { return y; }, [](int x, int) { return H - 1 - x; }},
      {7, [](int, int y) { return W - 1 - y; }, [](int x, int) { return H - 1 - x; }},
      {8, [](int, int y) { return W - 1 - y; }, [](int x, int) { return x; }},
  };
  for (const auto& c : cases) {
    Oriented o(src, c.rotation);
    // Orientations 5 to 8 swap width and height.
    Rect want = c.rotation >= 5 ? Rect{0, 0, H, W} : Rect{0, 0, W, H};
    ASSERT_EQ(o.Bounds(), want) << c.rotation;
    EXPECT_EQ(o.ColorModel(), PixelFormat::kGray);
    for (int y = 0; y < want.y1; ++y) {
      for (int x = 0; x < want.x1; ++x) {
        EXPECT_EQ(value(o.At(x, y)), 10 * c.sy(x, y) + c.sx(x, y))
            << c.rotation << " at " << x << "," << y;
      }
    }
  }
}

TEST(Downsample, AveragesEachBoxOnce) {
  // 5 x 3 to 2 x 2: columns [0,2) and [2,5), rows [0,1) and [1,3).
  Image src = numbered(5, 3);
  auto out = downsample(src.view(), 2, 2);
  ASSERT_TRUE(out);
  // Even a grey source comes out as premultiplied RGBA, four bytes per pixel.
  EXPECT_EQ(out->ColorModel(), PixelFormat::kRGBAPremul);
  // Box sums of 16-bit values: (0+1)*257/2>>8 = 0; (2+3+4)*257/3>>8 = 3;
  // (10+11+20+21)*257/4>>8 = 15; (12+13+14+22+23+24)*257/6>>8 = 18.
  const int want[2][2] = {{0, 3}, {15, 18}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      const uint8_t* p = out->row(y) + 4 * x;
      EXPECT_EQ(p[0], want[y][x]) << x << "," << y;
      EXPECT_EQ(p[1], want[y][x]);
      // Grey pixels are opaque, so every box averages to alpha 255.
      EXPECT_EQ(p[3], 255);
    }
  }
}

TEST(Downsample, UsesPremultipliedColour) {
  // A transparent red pixel beside an opaque blue one: the red must not bleed in.
  auto src = Image::make(2, 1, PixelFormat::kRGBA);
  ASSERT_TRUE(src);
  const uint8_t px[] = {255, 0, 0, 0, 0, 0, 255, 255};
  std::copy(std::begin(px), std::end(px), src->row(0));
  auto out = downsample(src->view(), 1, 1);
  ASSERT_TRUE(out);
  const uint8_t* p = out->row(0);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 127);  // 0xffff / 2 >> 8
  EXPECT_EQ(p[3], 127);
}

TEST(Downsample, ReadsThroughTheOrientedView) {
  Image src = numbered(4, 2);  // rotated 90 degrees clockwise it is 2 x 4
  auto out = downsample(Oriented(src, 6).view(), 1, 2);
  ASSERT_TRUE(out);
  // Upright rows 0-1 hold source columns 0-1 (values 10, 0, 11, 1), rows 2-3 columns 2-3.
  EXPECT_EQ(out->row(0)[0], (10 + 0 + 11 + 1) * 257 / 4 >> 8);
  EXPECT_EQ(out->row(1)[0], (12 + 2 + 13 + 3) * 257 / 4 >> 8);
}

// The area average computed the plain way, through the view's At.
RGBA64 reference_average(const View& v, int w, int h, int x, int y) {
  // Box edges are floored: width 5 to 2 columns gives [0, 2) and [2, 5).
  const int x0 = v.width * x / w, x1 = v.width * (x + 1) / w;
  const int y0 = v.height * y / h, y1 = v.height * (y + 1) / h;
  uint64_t r = 0, g = 0, b = 0, a = 0;
  for (int sy = y0; sy < y1; ++sy) {
    for (int sx = x0; sx < x1; ++sx) {
      RGBA64 c = v.At(sx, sy);
      r += c.r, g += c.g, b += c.b, a += c.a;
    }
  }
  // Counts and sums are 64-bit, so even the 1 x 1 box over the large RGB source does not overflow.
  const uint64_t n = static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
  // Averages the 16-bit sums first and shifts after, the order the exact match below depends on.
  return {static_cast<uint32_t>(r / n >> 8), static_cast<uint32_t>(g / n >> 8),
          static_cast<uint32_t>(b / n >> 8), static_cast<uint32_t>(a / n >> 8)};
}

TEST(Downsample, MatchesThePlainAverageForEveryFormatAndOrientation) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    // A linear congruential step; its top byte fills the pixels, so each run sees the same data.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<uint8_t>(seed >> 24);
  };
  for (PixelFormat f : {PixelFormat::kGray, PixelFormat::kGrayAlpha, PixelFormat::kRGB,
                        PixelFormat::kRGBA, PixelFormat::kRGBAPremul}) {
    // The RGB source is large enough for a 1 x 1 box of more than 65537 pixels.
    const bool large = f == PixelFormat::kRGB;
    auto src = Image::make(large ? 301 : 41, large ? 257 : 29, f);
    ASSERT_TRUE(src);
    for (int y = 0; y < src->height(); ++y) {
      // Fills every byte of each row's stride.
      for (size_t i = 0; i < src->stride(); ++i) src->row(y)[i] = next();
    }
    // Rotation 1 uses the image's own view; 6 and 7 also swap dimensions.
    for (int rotation : {1, 3, 6, 7}) {
      const View v = rotation == 1 ? src->view() : Oriented(*src, rotation).view();
      for (auto [w, h] : {std::pair{v.width, v.height}, std::pair{7, 5}, std::pair{1, 1},
                          std::pair{v.width / 2, 3}}) {
        auto out = downsample(v, w, h);
        ASSERT_TRUE(out);
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            const uint8_t* p = out->row(y) + 4 * x;
            RGBA64 want = reference_average(v, w, h, x, y);
            // The result must equal the reference byte for byte, with no rounding slack.
            ASSERT_EQ((RGBA64{p[0], p[1], p[2], p[3]}), want)
                << static_cast<int>(f) << " rotation " << rotation << " " << w << "x" << h << " at "
                << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(Divider, IsExactForEveryBoxSum) {
  Divider divide;
  // Covers every divisor up to 70000, past the 65537-pixel boxes used above.
  for (uint64_t n = 1; n <= 70000; ++n) {
    divide.set(n);
    for (uint64_t q : {uint64_t{0}, uint64_t{1}, uint64_t{255}, uint64_t{256}, uint64_t{65534},
                       uint64_t{65535}}) {
      // For each chosen quotient q, the lowest and highest sums that divide to q.
      for (uint64_t sum : {n * q, n * q + n - 1}) {
        // A box of n 16-bit values sums to at most n * 65535, so larger sums never occur.
        if (sum > n * 65535) continue;
        ASSERT_EQ(divide(sum), sum / n) << sum << " / " << n;
      }
    }
  }
}

TEST(Downsample, RefusesGrowing) {
  Image src = numbered(3, 3);
  // Output larger than the source on either side, or with a zero side, is refused.
  for (auto [w, h] : {std::pair{4, 3}, std::pair{3, 4}, std::pair{0, 1}, std::pair{1, 0}}) {
    auto out = downsample(src.view(), w, h);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "invalid downsample size");
  }
}

TEST(Image, RefusesSizesOutsideTheLimits) {
  for (auto [w, h] :
       {std::pair{0, 1}, std::pair{20001, 1}, std::pair{5000, 5000}, std::pair{1, -1}}) {
    auto img = Image::make(w, h, PixelFormat::kRGBA);
    ASSERT_FALSE(img) << w << "x" << h;
    EXPECT_EQ(img.error().message(), "image dimensions out of range");
  }
}

// PNG colour type of encoded bytes (IHDR byte 25).
int png_color_type(const std::string& png) { return static_cast<uint8_t>(png[25]); }

TEST(EncodePNG, KeepsAlphaOnlyWhenSomePixelIsTranslucent) {
  auto img = Image::make(2, 1, PixelFormat::kRGBAPremul);
  ASSERT_TRUE(img);
  const uint8_t px[] = {100, 50, 0, 200, 0, 0, 0, 255};
  std::copy(std::begin(px), std::end(px), img->row(0));
  auto png = EncodePNG(img->view());
  ASSERT_TRUE(png);
  // One pixel has alpha 200, so the PNG keeps alpha (colour type 6).
  EXPECT_EQ(png_color_type(*png), 6);
  auto back = Decode(*png, *ReadHeader(*png));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->ColorModel(), PixelFormat::kRGBA);
  // Straight colour of the premultiplied (100, 50, 0, 200): 127, 63, 0.
  const uint8_t* p = back->row(0);
  EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{127, 63, 0, 200}));

  img->row(0)[3] = 255;
  png = EncodePNG(img->view());
  ASSERT_TRUE(png);
  // With every pixel opaque the alpha channel is dropped (colour type 2).
  EXPECT_EQ(png_color_type(*png), 2);
}

// libpng's own complaint reaches the caller through the longjmp, prefixed "png: ".
TEST(DecodePNG, CutDataFailsWithLibpngsMessage) {
  auto img = Image::make(64, 64, PixelFormat::kRGB);
  ASSERT_TRUE(img);
  auto png = EncodePNG(img->view());
  ASSERT_TRUE(png);
  std::string cut = png->substr(0, png->size() - 20);  // into the image data
  auto header = ReadHeader(cut);
  // The IHDR is intact, so the header still reads; only decoding meets the cut.
  ASSERT_TRUE(header);
  auto back = DecodePNG(cut, *header);
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().message(), "png: unexpected end of data");
}

TEST(EncodeJPEG, GreyStaysOneComponent) {
  Image src = numbered(16, 8);
  auto jpg = EncodeJPEG(src.view(), 85);
  ASSERT_TRUE(jpg);
  auto back = Decode(*jpg, *ReadHeader(*jpg));
  ASSERT_TRUE(back);
  // A grey source is encoded with one component and decodes back as grey.
  EXPECT_EQ(back->ColorModel(), PixelFormat::kGray);
  EXPECT_EQ(back->Bounds(), (Rect{0, 0, 16, 8}));
}

TEST(Decode, RefusesAHeaderThatDisagreesWithTheFile) {
  Image src = numbered(16, 8);
  auto jpg = EncodeJPEG(src.view(), 85);
  ASSERT_TRUE(jpg);
  // Swapped dimensions and a wrong format are each refused.
  EXPECT_FALSE(Decode(*jpg, Header{Format::kJPEG, 8, 16}));
  EXPECT_FALSE(Decode(*jpg, Header{Format::kPNG, 16, 8}));
}

}  // namespace
}  // namespace plim::photo
