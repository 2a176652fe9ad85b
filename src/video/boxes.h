// The MP4 box walker and the bounded reads of box bodies that inspection is built from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "video/reader.h"

namespace plim::video {

inline constexpr size_t kMaxBoxesPerLevel = 10000;

// One box: its four-character type and the offsets of its header, its body (after the 8- or
// 16-byte header) and the byte just after it.
struct Box {
  std::string kind;
  uint64_t start = 0;
  uint64_t body = 0;
  uint64_t end = 0;
  [[nodiscard]] uint64_t body_size() const { return end - body; }
};

// The boxes that exactly fill [start, end), in order: "invalid MP4 box structure" past
// 10000 boxes or for fewer than 8 bytes left over, "truncated MP4 box" for a size that does
// not fit, "oversized MP4 box" for a 64-bit size with its top bit set; read errors unchanged.
Result<std::vector<Box>> boxes(const Reader& r, uint64_t start, uint64_t end);

// The only box of type `kind` among those filling [start, end): "MP4 requires one %s box"
// when there is none or more than one; walker errors unchanged.
Result<Box> only(const Reader& r, uint64_t start, uint64_t end, std::string_view kind);

// The only child of type `kind` of `parent` (only() over the parent's body).
Result<Box> one(const Reader& r, const Box& parent, std::string_view kind);

// The body of `b`, at most `limit` bytes: "MP4 metadata is too large" for a longer body
// (checked before anything is allocated); read errors unchanged.
Result<std::string> contents(const Reader& r, const Box& b, size_t limit);

// Big-endian numbers at `at`; the caller checks the bounds.
uint16_t be16(std::string_view b, size_t at);
uint32_t be32(std::string_view b, size_t at);
uint64_t be64(std::string_view b, size_t at);

}  // namespace plim::video
