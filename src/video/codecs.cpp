/*
 * Parses the avcC and esds configuration records at fixed offsets and returns false on the first
 * field out of range. validAVC walks the fields and parameter sets with skip_sets. validAAC peels
 * three nested descriptors, each of which reports failure through ok rather than reading past its
 * input.
 */
#include "video/codecs.h"

#include <cstddef>

namespace plim::video {
namespace {

uint8_t byte(std::string_view b, size_t at) { return static_cast<uint8_t>(b[at]); }

// Skips `count` parameter sets, each a non-zero 16-bit length and that many bytes; false
// when one is empty or runs past the end.
bool skip_sets(std::string_view b, size_t& p, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    if (b.size() - p < 2) return false;
    size_t len = (size_t{byte(b, p)} << 8) | byte(b, p + 1);
    p += 2;
    if (len == 0 || b.size() - p < len) return false;
    p += len;
  }
  return true;
}

}  // namespace

bool validAVC(std::string_view b) {
  if (b.size() < 7 || byte(b, 0) != 1) return false;
  uint8_t profile = byte(b, 1);
  if (profile != 66 && profile != 77 && profile != 100) return false;
  // The low two bits plus one give the NAL length size; a size of 3 is refused.
  if ((byte(b, 4) & 3) + 1 == 3) return false;
  unsigned sps = byte(b, 5) & 31;
  size_t p = 6;
  if (sps == 0 || !skip_sets(b, p, sps)) return false;
  if (p >= b.size()) return false;
  unsigned pps = byte(b, p++);
  if (pps == 0 || !skip_sets(b, p, pps)) return false;
  if (p == b.size()) return true;
  // Only High profile may carry the extension: chroma format 1 (4:2:0), zero luma and chroma
  // bit-depth offsets (8-bit), then a count of extension sets.
  if (profile != 100 || b.size() - p < 4) return false;
  if ((byte(b, p) & 3) != 1 || (byte(b, p + 1) & 7) != 0 || (byte(b, p + 2) & 7) != 0) return false;
  unsigned ext = byte(b, p + 3);
  p += 4;
  return skip_sets(b, p, ext) && p == b.size();
}

Descriptor descriptor(std::string_view b) {
  if (b.empty()) return {};
  size_t size = 0;
  size_t p = 1;
  for (int i = 0;; ++i) {
    // The size has at most four bytes. After the tag, 0x81 0x05 gives (1 << 7) | 5 = 133, and a
    // fourth byte with its top bit set fails at i == 4.
    if (i == 4 || p >= b.size()) return {};
    uint8_t c = byte(b, p++);
    size = (size << 7) | (c & 0x7f);
    if ((c & 0x80) == 0) break;
  }
  if (b.size() - p < size) return {};
  return Descriptor{byte(b, 0), b.substr(p, size), b.substr(p + size), true};
}

bool validAAC(std::string_view b) {
  if (b.size() < 4) return false;
  // The first 4 bytes are the full box's version and flags.
  Descriptor es = descriptor(b.substr(4));
  if (!es.ok || es.tag != 3 || es.body.size() <= 2) return false;
  std::string_view body = es.body;
  uint8_t flags = byte(body, 2);
  size_t p = 3;
  // Optional fields after the ES_ID and flags: a 2-byte dependency id, a URL of the given length,
  // and a 2-byte OCR id.
  if (flags & 0x80) p += 2;
  if (flags & 0x40) {
    if (p >= body.size()) return false;
    p += 1 + size_t{byte(body, p)};
  }
  if (flags & 0x20) p += 2;
  if (p > body.size()) return false;
  Descriptor config = descriptor(body.substr(p));
  if (!config.ok || config.tag != 4 || config.body.size() <= 12) return false;
  // The config must name MPEG-4 audio (0x40) with stream type 5 (audio); its 13 fixed bytes are
  // skipped to reach the specific info.
  if (byte(config.body, 0) != 0x40 || (byte(config.body, 1) >> 2) != 5) return false;
  Descriptor specific = descriptor(config.body.substr(13));
  if (!specific.ok || specific.tag != 5 || specific.body.size() < 2) return false;
  uint8_t b0 = byte(specific.body, 0), b1 = byte(specific.body, 1);
  unsigned object_type = b0 >> 3;
  unsigned frequency = ((b0 & 7u) << 1) | (b1 >> 7);
  unsigned channels = (b1 >> 3) & 15;
  return object_type == 2 && frequency < 13 && channels >= 1 && channels <= 7;
}

}  // namespace plim::video
