/*
 * Identifies a JPEG or PNG by its leading bytes and reads its format and size without decoding
 * pixels. PNG is checked at fixed offsets: the IHDR chunk's length, type and zlib CRC, then its
 * dimensions, depth, colour type and methods. JPEG is walked marker by marker from just after the
 * start-of-image marker until the first frame header, which gives precision, size and component
 * count. Sizes are checked before each indexed read, so a short or truncated input yields an error
 * rather than a read past the view.
 */
#include "photo/header.h"

#include <zlib.h>

#include <cstdint>

namespace plim::photo {
namespace {

constexpr std::string_view kPNGSignature("\x89PNG\r\n\x1a\n", 8);

// The caller must ensure b has at least i + 2 bytes.
uint32_t be16(std::string_view b, size_t i) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(b[i])) << 8) | static_cast<uint8_t>(b[i + 1]);
}
uint32_t be32(std::string_view b, size_t i) { return (be16(b, i) << 16) | be16(b, i + 2); }

// Frame headers (SOFn) whose process the decoder handles: baseline, extended sequential and
// progressive, Huffman or arithmetic coded.
bool supported_frame(uint8_t m) {
  return m == 0xC0 || m == 0xC1 || m == 0xC2 || m == 0xC9 || m == 0xCA;
}
// Every other SOFn (lossless, hierarchical): 0xC3, 0xC5-0xC7, 0xCB, 0xCD-0xCF.
bool other_frame(uint8_t m) {
  return m == 0xC3 || (m >= 0xC5 && m <= 0xC7) || m == 0xCB || (m >= 0xCD && m <= 0xCF);
}

Result<Header> jpeg_header(std::string_view b) {
  // Starts past the two start-of-image bytes that ReadHeader has already matched.
  size_t pos = 2;
  for (;;) {
    // Skip to the next marker: its 0xFF, any fill bytes, then the marker code.
    if (pos >= b.size()) return fail("invalid JPEG header: no frame header");
    if (static_cast<uint8_t>(b[pos]) != 0xFF) return fail("invalid JPEG header: expected a marker");
    while (pos < b.size() && static_cast<uint8_t>(b[pos]) == 0xFF) ++pos;
    if (pos >= b.size()) return fail("invalid JPEG header: no frame header");
    auto m = static_cast<uint8_t>(b[pos++]);
    // TEM and RST0 to RST7 have no length field, so the walk goes straight on to the next marker.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // markers without a segment
    // Start of image, end of image, start of scan or a stuffed zero ahead of any frame header
    // means no size can be found.
    if (m == 0xD8 || m == 0xD9 || m == 0xDA || m == 0x00) {
      return fail("invalid JPEG header: no frame header");
    }
    if (pos + 2 > b.size()) return fail("invalid JPEG header: truncated segment");
    // The length counts its own two bytes, so the segment spans pos to pos + len and the next
    // marker starts at pos + len.
    uint32_t len = be16(b, pos);
    if (len < 2 || pos + len > b.size()) return fail("invalid JPEG header: truncated segment");
    if (supported_frame(m)) {
      if (len < 8) return fail("invalid JPEG header: short frame header");
      // Frame layout after the length: precision at +2, height at +3, width at +5 and component
      // count at +7, which is why len must be at least 8.
      uint32_t height = be16(b, pos + 3);
      uint32_t width = be16(b, pos + 5);
      auto precision = static_cast<uint8_t>(b[pos + 2]);
      auto components = static_cast<uint8_t>(b[pos + 7]);
      if (precision != 8) return fail("unsupported JPEG precision");
      if (width == 0 || height == 0) return fail("invalid JPEG header: zero dimension");
      // Each component adds three bytes: for 3 components, len must be 8 + 9 = 17.
      if (len != 8 + 3u * components) return fail("invalid JPEG header: bad frame length");
      // Grey, YCbCr or RGB, CMYK or YCCK: what the decoder turns into pixels.
      if (components != 1 && components != 3 && components != 4) {
        return fail("unsupported JPEG components");
      }
      return Header{Format::kJPEG, static_cast<int>(width), static_cast<int>(height)};
    }
    if (other_frame(m)) return fail("unsupported JPEG process");
    pos += len;
  }
}

Result<Header> png_header(std::string_view b) {
  // Signature, then the first chunk: length 13, "IHDR", 13 bytes of data, CRC.
  if (b.size() < 8 + 8 + 13 + 4) return fail("invalid PNG header: truncated");
  // IHDR length sits at offset 8 and its type at offset 12, directly after the signature; the
  // 33-byte size check above covers every offset read here.
  if (be32(b, 8) != 13 || b.substr(12, 4) != "IHDR")
    return fail("invalid PNG header: missing IHDR");
  // The CRC covers the 4 type bytes and 13 data bytes (17 from offset 12) and is stored at 12 + 17
  // = 29.
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(b.data() + 12), 17));
  if (crc != be32(b, 29)) return fail("invalid PNG header: IHDR checksum mismatch");
  uint32_t width = be32(b, 16);
  uint32_t height = be32(b, 20);
  auto depth = static_cast<uint8_t>(b[24]);
  auto type = static_cast<uint8_t>(b[25]);
  // Capping at 2^31 - 1 keeps the later cast to int in range.
  if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff) {
    return fail("invalid PNG header: bad dimensions");
  }
  bool ok = false;
  // PNG colour types: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA, each with its allowed
  // bit depths.
  switch (type) {
    case 0:
      ok = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
      break;
    case 3:
      ok = depth == 1 || depth == 2 || depth == 4 || depth == 8;
      break;
    case 2:
    case 4:
    case 6:
      ok = depth == 8 || depth == 16;
      break;
    default:
      break;
  }
  if (!ok) return fail("invalid PNG header: bad bit depth or colour type");
  // Compression and filter method must be 0; interlace may be 0 (none) or 1 (Adam7).
  if (b[26] != 0 || b[27] != 0 || (b[28] != 0 && b[28] != 1))
    return fail("invalid PNG header: bad method");
  return Header{Format::kPNG, static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace

Result<Header> ReadHeader(std::string_view bytes) {
  if (bytes.size() >= 8 && bytes.substr(0, 8) == kPNGSignature) return png_header(bytes);
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
      static_cast<uint8_t>(bytes[1]) == 0xD8) {
    return jpeg_header(bytes);
  }
  return fail("unknown image format");
}

}  // namespace plim::photo
