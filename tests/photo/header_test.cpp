/*
 * Checks ReadHeader against JPEG and PNG byte strings built by hand. be16 and be32 write
 * big-endian integers. jpeg joins a start-of-image marker, any given segments and one frame
 * header; png writes the signature and an IHDR chunk whose CRC can be made wrong on purpose. The
 * table pairs each input with the Header it must yield or the exact error message.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "photo/header.h"

namespace plim::photo {
namespace {

// High byte first: be16(480) gives 0x01, 0xE0.
std::string be16(int v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; }
std::string be32(uint32_t v) {
  return be16(static_cast<int>(v >> 16)) + be16(static_cast<int>(v & 0xffff));
}

// SOI, the given segments, then a frame header of `marker`.
std::string jpeg(const std::string& segments, int marker, int precision, int w, int h, int comps) {
  // The frame header payload is precision, height, then width, then the component count.
  std::string sof =
      std::string(1, static_cast<char>(precision)) + be16(h) + be16(w) + static_cast<char>(comps);
  // Each component gets id i + 1, sampling factors 0x11 and quantisation table 0.
  for (int i = 0; i < comps; ++i) sof += std::string{static_cast<char>(i + 1), 0x11, 0};
  // The segment length counts its own two bytes but not the marker.
  return "\xff\xd8" + segments + "\xff" + static_cast<char>(marker) +
         be16(static_cast<int>(sof.size()) + 2) + sof;
}

std::string png(uint32_t w, uint32_t h, int depth, int type, bool good_crc = true) {
  std::string ihdr = "IHDR" + be32(w) + be32(h) + static_cast<char>(depth) +
                     static_cast<char>(type) + '\0' + '\0' + '\0';
  // The CRC covers the chunk type and data, 4 + 13 = 17 bytes, but not the length field.
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), 17));
  // Flipping the low bit of the CRC gives a checksum mismatch with everything else valid.
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(good_crc ? crc : crc ^ 1);
}

TEST(ReadHeader, Table) {
  // Length 6 counts the two length bytes plus the four bytes of "JFIF".
  const std::string app0 = "\xff\xe0" + be16(6) + "JFIF";
  // Baseline (0xC0), progressive (0xC2) and arithmetic (0xC9) frames with 1, 3 or 4 components and
  // 8-bit precision are accepted; lossless (0xC3), 12-bit and 2-component frames are refused. An
  // extra 0xFF before a marker is skipped as a fill byte. A PNG width of 2^31 fails like a zero
  // width.
  struct Case {
    std::string what, bytes;
    Header want;
    std::string err;
  } cases[] = {
      {"baseline", jpeg(app0, 0xC0, 8, 640, 480, 3), {Format::kJPEG, 640, 480}, ""},
      {"progressive grey after fill bytes",
       jpeg("\xff\xff" + app0.substr(1), 0xC2, 8, 7, 9, 1),
       {Format::kJPEG, 7, 9},
       ""},
      {"arithmetic CMYK", jpeg("", 0xC9, 8, 1, 1, 4), {Format::kJPEG, 1, 1}, ""},
      {"empty", "", {}, "unknown image format"},
      {"gif", "GIF89a\x01\x00\x01\x00", {}, "unknown image format"},
      {"SOI only", "\xff\xd8", {}, "invalid JPEG header: no frame header"},
      {"scan before frame",
       "\xff\xd8\xff\xda" + be16(2),
       {},
       "invalid JPEG header: no frame header"},
      {"segment past the end",
       "\xff\xd8\xff\xe1" + be16(200) + "Exif",
       {},
       "invalid JPEG header: truncated segment"},
      {"garbage between segments",
       "\xff\xd8" + app0 + "x",
       {},
       "invalid JPEG header: expected a marker"},
      {"lossless", jpeg("", 0xC3, 8, 4, 4, 3), {}, "unsupported JPEG process"},
      {"12-bit", jpeg("", 0xC1, 12, 4, 4, 3), {}, "unsupported JPEG precision"},
      {"two components", jpeg("", 0xC0, 8, 4, 4, 2), {}, "unsupported JPEG components"},
      {"zero height", jpeg("", 0xC0, 8, 4, 0, 3), {}, "invalid JPEG header: zero dimension"},
      {"rgba png", png(3000, 20, 8, 6), {Format::kPNG, 3000, 20}, ""},
      {"palette png", png(1, 1, 4, 3), {Format::kPNG, 1, 1}, ""},
      {"png without IHDR",
       std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IDAT" + std::string(17, '\0'),
       {},
       "invalid PNG header: missing IHDR"},
      {"png IHDR checksum",
       png(1, 1, 8, 2, false),
       {},
       "invalid PNG header: IHDR checksum mismatch"},
      {"png truncated", png(1, 1, 8, 2).substr(0, 30), {}, "invalid PNG header: truncated"},
      {"png zero width", png(0, 1, 8, 2), {}, "invalid PNG header: bad dimensions"},
      {"png width past 2^31", png(0x80000000u, 1, 8, 2), {}, "invalid PNG header: bad dimensions"},
      {"png 16-bit palette",
       png(1, 1, 16, 3),
       {},
       "invalid PNG header: bad bit depth or colour type"},
  };
  for (const auto& c : cases) {
    auto h = ReadHeader(c.bytes);
    if (c.err.empty()) {
      ASSERT_TRUE(h) << c.what << ": " << h.error().message();
      EXPECT_EQ(*h, c.want) << c.what;
    } else {
      ASSERT_FALSE(h) << c.what;
      EXPECT_EQ(h.error().message(), c.err) << c.what;
    }
  }
}

}  // namespace
}  // namespace plim::photo
