// PNG image data that inflates far beyond what the image's size needs: the decoder stops
// once the rows are complete instead of inflating the rest.
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "photo/codec.h"
#include "photo/header.h"

namespace plim::photo {
namespace {

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string chunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
  return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
}

// A zlib stream of `n` zero bytes: every row filter "none", every sample 0.
std::string zeros_stream(size_t n) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
  const std::string block(1 << 20, '\0');
  std::string out;
  char buf[1 << 16];
  size_t left = n;
  int flush = Z_NO_FLUSH;
  do {
    if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
      size_t take = std::min(left, block.size());
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
      z.avail_in = static_cast<uInt>(take);
      left -= take;
      if (left == 0) flush = Z_FINISH;
    }
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    int rc = deflate(&z, flush);
    EXPECT_NE(rc, Z_STREAM_ERROR);
    out.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_STREAM_END) break;
  } while (true);
  deflateEnd(&z);
  return out;
}

// An 8-bit RGB PNG whose image data is `stream`, in IDAT chunks of at most 64 KiB.
std::string rgb_png(uint32_t w, uint32_t h, bool interlaced, const std::string& stream) {
  std::string ihdr = be32(w) + be32(h) + std::string("\x08\x02\x00\x00", 4) +
                     std::string(1, interlaced ? '\x01' : '\x00');
  std::string out = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr);
  for (size_t at = 0; at < stream.size(); at += 65536) {
    out += chunk("IDAT", std::string_view(stream).substr(at, 65536));
  }
  return out + chunk("IEND", "");
}

// Bytes the first `n` bytes of a zlib stream inflate to: the most a decoder that was handed
// only those bytes can have inflated.
size_t inflated_from_prefix(const std::string& stream, size_t n) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(std::min(n, stream.size()));
  char buf[1 << 16];
  size_t total = 0;
  int rc = Z_OK;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    total += sizeof buf - z.avail_out;
  } while (rc == Z_OK && z.avail_out == 0);
  inflateEnd(&z);
  return total;
}

// Raw (filtered) bytes the rows of an 8-bit RGB image take, one filter byte per row of each
// interlace pass.
size_t rows_need(uint32_t w, uint32_t h, bool interlaced) {
  if (!interlaced) return size_t{h} * (1 + 3 * size_t{w});
  static const int x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
  static const int y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
  size_t total = 0;
  for (int p = 0; p < 7; ++p) {
    size_t pw = w > static_cast<uint32_t>(x0[p]) ? (w - x0[p] + dx[p] - 1) / dx[p] : 0;
    size_t ph = h > static_cast<uint32_t>(y0[p]) ? (h - y0[p] + dy[p] - 1) / dy[p] : 0;
    if (pw > 0) total += ph * (1 + 3 * pw);
  }
  return total;
}

TEST(DecodePNG, StopsInflatingOnceTheRowsAreComplete) {
  constexpr size_t kInflated = size_t{64} << 20;  // what the data holds: 64 MiB
  // Far below kInflated, far above what any of the images below needs.
  constexpr size_t kMostInflated = size_t{8} << 20;
  const std::string bomb = zeros_stream(kInflated);
  struct Case {
    std::string name;
    uint32_t w, h;
    bool interlaced;
  } cases[] = {
      {"1x1", 1, 1, false},
      {"1x1 interlaced", 1, 1, true},
      {"64x64", 64, 64, false},
      {"64x64 interlaced", 64, 64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string png = rgb_png(c.w, c.h, c.interlaced, bomb);
    auto header = ReadHeader(png);
    ASSERT_TRUE(header) << header.error().message();
    PngReadStats stats;
    auto img = DecodePNG(png, *header, &stats);
    ASSERT_FALSE(img);
    EXPECT_EQ(img.error().message(), "png: too much image data");
    EXPECT_LT(stats.image_data, bomb.size() / 8);
    size_t inflated = inflated_from_prefix(bomb, stats.image_data);
    EXPECT_GE(inflated, rows_need(c.w, c.h, c.interlaced));
    EXPECT_LE(inflated, kMostInflated);
  }
}

// The same images with exactly the data their rows need decode, and the stream's end is all
// that is read after the last row.
TEST(DecodePNG, DataThatEndsWithTheRowsDecodes) {
  struct Case {
    std::string name;
    uint32_t w, h;
    bool interlaced;
  } cases[] = {
      {"1x1", 1, 1, false},
      {"1x1 interlaced", 1, 1, true},
      {"300x200", 300, 200, false},
      {"300x200 interlaced", 300, 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string png =
        rgb_png(c.w, c.h, c.interlaced, zeros_stream(rows_need(c.w, c.h, c.interlaced)));
    auto header = ReadHeader(png);
    ASSERT_TRUE(header) << header.error().message();
    PngReadStats stats;
    auto img = DecodePNG(png, *header, &stats);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(img->width(), static_cast<int>(c.w));
    EXPECT_EQ(img->height(), static_cast<int>(c.h));
    EXPECT_LE(stats.after_rows, 64u);
  }
}

}  // namespace
}  // namespace plim::photo
