/*
 * Reads the EXIF orientation of JPEG bytes and presents an image turned by such an orientation.
 * jpegOrientation walks the JPEG marker segments until the scan starts. It hands each APP1 "Exif"
 * payload, after its six-byte signature, to exif_orientation, which reads the TIFF header through
 * Tiff and scans the first directory; the Found answer either ends the search or moves it to the
 * next segment. Oriented::view rewrites the origin, steps and size of the source View, so no
 * pixels are copied.
 */
#include "photo/orientation.h"

#include <cstdint>
#include <utility>

namespace plim::photo {
namespace {

// Caps the directory entries scanned, whatever count the file claims.
constexpr int kMaxEntries = 256;
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;

uint8_t byte_at(std::string_view b, size_t i) { return static_cast<uint8_t>(b[i]); }

// A TIFF block in one byte order; every read is bounds-checked by the caller.
struct Tiff {
  std::string_view data;
  bool little = false;
  [[nodiscard]] uint32_t u16(size_t i) const {
    uint32_t a = byte_at(data, i), b = byte_at(data, i + 1);
    // Example: bytes 0x12 0x34 read as 0x3412 when little is set and as 0x1234 otherwise.
    return little ? (a | b << 8) : (a << 8 | b);
  }
  [[nodiscard]] uint32_t u32(size_t i) const {
    return little ? (u16(i) | u16(i + 2) << 16) : (u16(i) << 16 | u16(i + 2));
  }
};

// kValue ends the search with the value set, kStop ends it with 1 because the TIFF header is
// unusable, and kSkip means this directory had no orientation entry, so the next APP1 segment is
// tried.
enum class Found { kValue, kSkip, kStop };

// Looks for the orientation entry in the first directory of an EXIF TIFF block.
Found exif_orientation(std::string_view tiff_data, int& value) {
  if (tiff_data.size() < 8) return Found::kStop;
  Tiff t{tiff_data};
  if (tiff_data.substr(0, 2) == "II") {
    t.little = true;
  } else if (tiff_data.substr(0, 2) != "MM") {
    return Found::kStop;
  }
  if (t.u16(2) != 42) return Found::kStop;
  uint64_t first = t.u32(4);
  uint64_t size = tiff_data.size();
  // Offsets are held in 64 bits, so an offset near 2^32 plus 2 cannot wrap past the size check.
  if (first + 2 > size) return Found::kStop;
  uint32_t count = t.u16(first);
  for (uint32_t i = 0; i < count && i < kMaxEntries; ++i) {
    uint64_t entry = first + 2 + 12 * static_cast<uint64_t>(i);
    // A directory cut off before the orientation entry ends the whole search with 1 instead of
    // moving to later segments.
    if (entry + 12 > size) {
      value = 1;
      return Found::kValue;
    }
    if (t.u16(entry) == kOrientationTag && t.u16(entry + 2) == kTypeShort &&
        t.u32(entry + 4) == 1) {
      uint32_t v = t.u16(entry + 8);
      // Values outside 1 to 8 become 1.
      value = v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
      return Found::kValue;
    }
  }
  return Found::kSkip;
}

}  // namespace

int jpegOrientation(std::string_view b) {
  // Starts after the two bytes of the start-of-image marker; those bytes themselves are not
  // checked.
  size_t pos = 2;
  // The size check first keeps b.size() - 4 from wrapping on inputs shorter than 4 bytes.
  while (b.size() >= 4 && pos <= b.size() - 4) {
    if (byte_at(b, pos) != 0xFF) break;
    uint8_t marker = byte_at(b, pos + 1);
    if (marker == 0xD9 || marker == 0xDA) break;
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    size_t len = static_cast<size_t>(byte_at(b, pos + 2)) << 8 | byte_at(b, pos + 3);
    // len counts its own two bytes, so the segment ends at pos + 2 + len; e.g. pos 2 and len 16
    // give data of 14 bytes at offsets 6 to 19.
    if (len < 2 || len > b.size() - pos - 2) break;
    std::string_view data = b.substr(pos + 4, len - 2);
    // len >= 16 leaves at least 14 data bytes: the 6-byte signature plus the 8-byte TIFF header
    // that exif_orientation needs.
    if (marker == 0xE1 && len >= 16 && data.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
      int value = 1;
      switch (exif_orientation(data.substr(6), value)) {
        case Found::kValue:
          return value;
        case Found::kStop:
          return 1;
        case Found::kSkip:
          break;
      }
    }
    pos += 2 + len;
  }
  return 1;
}

Rect Oriented::Bounds() const {
  int w = src_->width(), h = src_->height();
  return rotation_ >= 5 && rotation_ <= 8 ? Rect{0, 0, h, w} : Rect{0, 0, w, h};
}

View Oriented::view() const {
  View v = src_->view();
  // c and s are the source's byte strides per column and per row; each case below builds the
  // turned view from them.
  const ptrdiff_t c = v.step_x, s = v.step_y;
  const ptrdiff_t right = (src_->width() - 1) * c;    // offset of the last column
  const ptrdiff_t bottom = (src_->height() - 1) * s;  // offset of the last row
  const uint8_t* base = v.origin;
  auto set = [&](ptrdiff_t offset, ptrdiff_t sx, ptrdiff_t sy, bool swap) {
    v.origin = base + offset;
    v.step_x = sx;
    v.step_y = sy;
    if (swap) std::swap(v.width, v.height);
  };
  switch (rotation_) {
    case 2:  // mirror left-right
      set(right, -c, s, false);
      break;
    case 3:  // rotate 180
      set(right + bottom, -c, -s, false);
      break;
    case 4:  // mirror top-bottom
      set(bottom, c, -s, false);
      break;
    case 5:  // transpose
      set(0, s, c, true);
      break;
    case 6:  // rotate 90 clockwise
      set(bottom, -s, c, true);
      break;
    case 7:  // transverse
      set(right + bottom, -s, -c, true);
      break;
    case 8:  // rotate 90 counter-clockwise
      set(right, s, -c, true);
      break;
    // Orientation 1 and any value outside 2 to 8 leave the source view unchanged.
    default:
      break;
  }
  return v;
}

}  // namespace plim::photo
