/*
 * Splits a byte range into consecutive MP4 boxes and picks out single children. boxes reads each
 * header through the Reader, only and one filter that list by type, and contents reads a body only
 * after checking its size.
 */
#include "video/boxes.h"

#include <fmt/format.h>

namespace plim::video {

uint16_t be16(std::string_view b, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(b[at]) << 8) |
                               static_cast<uint8_t>(b[at + 1]));
}

uint32_t be32(std::string_view b, size_t at) {
  return (uint32_t{be16(b, at)} << 16) | be16(b, at + 2);
}

uint64_t be64(std::string_view b, size_t at) {
  return (uint64_t{be32(b, at)} << 32) | be32(b, at + 4);
}

Result<std::vector<Box>> boxes(const Reader& r, uint64_t start, uint64_t end) {
  std::vector<Box> out;
  while (start < end) {
    uint64_t left = end - start;
    // Caps the list at kMaxBoxesPerLevel; fewer than 8 bytes cannot hold a header.
    if (out.size() == kMaxBoxesPerLevel || left < 8) return fail("invalid MP4 box structure");
    auto head = read_exact(r, start, 8);
    if (!head) return fail(head.error());
    uint64_t size = be32(*head, 0);
    uint64_t header = 8;
    // A size of 1 means a 64-bit size follows the type, which makes the header 16 bytes.
    if (size == 1) {
      if (left < 16) return fail("truncated MP4 box");
      auto large = read_exact(r, start + 8, 8);
      if (!large) return fail(large.error());
      size = be64(*large, 0);
      if (size >> 63) return fail("oversized MP4 box");
      header = 16;
    } else if (size == 0) {
      size = left;
    }
    // A size below the header would end inside its own header, and one above left would overrun
    // the range.
    if (size < header || size > left) return fail("truncated MP4 box");
    out.push_back(Box{head->substr(4, 4), start, start + header, start + size});
    start += size;
  }
  return out;
}

Result<Box> only(const Reader& r, uint64_t start, uint64_t end, std::string_view kind) {
  auto list = boxes(r, start, end);
  if (!list) return fail(list.error());
  const Box* found = nullptr;
  int count = 0;
  for (const Box& b : *list) {
    if (b.kind != kind) continue;
    found = &b;
    ++count;
  }
  // No match and two or more matches give the same error.
  if (count != 1) return failf("MP4 requires one {} box", kind);
  return *found;
}

Result<Box> one(const Reader& r, const Box& parent, std::string_view kind) {
  return only(r, parent.body, parent.end, kind);
}

Result<std::string> contents(const Reader& r, const Box& b, size_t limit) {
  if (b.body_size() > limit) return fail("MP4 metadata is too large");
  return read_exact(r, b.body, static_cast<size_t>(b.body_size()));
}

}  // namespace plim::video
