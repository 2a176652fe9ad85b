// Reserving fresh snip IDs from a random source.
#include "base/encoding.h"
#include "snips/store.h"

namespace plim::snips {

// Adapts secure_random to the RandomSource signature, so reserveID can draw from it or from any
// other byte source.
RandomSource secure_source() {
  return [](std::span<uint8_t> out) { return secure_random(out); };
}

// Builds each 10-character ID from single bytes and records it in `used`, so later calls avoid it.
// A collision starts a new attempt, up to 128 in all. A source that keeps yielding rejected bytes
// ends an attempt after 1024 reads.
Result<std::string> reserveID(const RandomSource& source, std::set<std::string>* used) {
  static constexpr std::string_view kAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  if (used == nullptr) return fail("Cannot create a snip ID without the existing ID index.");
  for (int attempt = 0; attempt < 128; ++attempt) {
    std::string id;
    for (int read = 0; read < 1024 && id.size() < 10; ++read) {
      uint8_t b = 0;
      if (auto st = source(std::span<uint8_t>(&b, 1)); !st) {
        return fail(wrap(st.error(), "Could not generate a secure snip ID"));
      }
      // For example, byte 250 is skipped, and byte 75 maps to index 75 % 62 = 13, which is 'n'.
      if (b >= 248) continue;  // keeps the modulo unbiased: 248 = 4 * 62
      id += kAlphabet[b % kAlphabet.size()];
    }
    if (id.size() < 10) return fail("Could not generate a secure snip ID. Please try again.");
    if (used->insert(id).second) return id;
  }
  return fail("Could not allocate a unique snip ID. No content was changed.");
}

}  // namespace plim::snips
