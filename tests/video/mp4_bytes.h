// Building MP4 boxes byte by byte for tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/read_file.h"

namespace plim::video::testing {

using plim::testing::read_file;

inline std::string u8(unsigned v) { return std::string(1, static_cast<char>(v & 0xff)); }
inline std::string u16(unsigned v) { return u8(v >> 8) + u8(v); }
inline std::string u32(uint32_t v) { return u16(v >> 16) + u16(v & 0xffff); }
inline std::string u64(uint64_t v) {
  return u32(static_cast<uint32_t>(v >> 32)) + u32(static_cast<uint32_t>(v));
}

// A box with a 32-bit size.
inline std::string box(std::string_view kind, std::string_view body) {
  return u32(static_cast<uint32_t>(8 + body.size())) + std::string(kind) + std::string(body);
}

// A box with the 64-bit size form.
inline std::string large_box(std::string_view kind, std::string_view body) {
  return u32(1) + std::string(kind) + u64(16 + body.size()) + std::string(body);
}

// A full box: version and flags, then the body.
inline std::string full_box(std::string_view kind, unsigned version, uint32_t flags,
                            std::string_view body) {
  return box(kind, u8(version) + u8(flags >> 16) + u16(flags & 0xffff) + std::string(body));
}

}  // namespace plim::video::testing
