/*
 * Produces tokens and six-digit codes from a RandomSource and compares digests in constant time;
 * any random-source failure becomes the returned error.
 */
#include "owner/tokens.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace plim::owner {

RandomSource system_random() {
  return [](std::span<uint8_t> out) { return secure_random(out); };
}

Result<std::string> make_token(const RandomSource& random) {
  std::array<uint8_t, 32> bytes{};
  if (auto st = random(bytes); !st) return fail(st.error());
  // 32 random bytes become 64 hex characters, the length read_cookie requires.
  return hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<std::string> make_code(const RandomSource& random) {
  constexpr uint64_t kRange = 1000000;
  // kLimit is 4,294,000,000; values from there up to 2^32 - 1 would favour low codes, so they are
  // drawn again.
  constexpr uint64_t kLimit = (uint64_t{1} << 32) / kRange * kRange;
  // The chance of a refusal is below 0.03%; 64 draws in a row cannot plausibly all fail.
  for (int i = 0; i < 64; ++i) {
    std::array<uint8_t, 4> b{};
    if (auto st = random(b); !st) return fail(st.error());
    uint64_t v = uint64_t{b[0]} << 24 | uint64_t{b[1]} << 16 | uint64_t{b[2]} << 8 | b[3];
    // {:06} keeps leading zeros; e.g. v = 42 gives "000042".
    if (v < kLimit) return fmt::format("{:06}", v % kRange);
  }
  return fail("random source gives no usable values");
}

bool digests_equal(const Sha256Digest& a, const Sha256Digest& b) {
  return constant_time_equal(std::string_view(reinterpret_cast<const char*>(a.data()), a.size()),
                             std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

}  // namespace plim::owner
