// Hexadecimal, standard Base64 and SHA-256, and the secure random source.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plim {

std::string hex_encode(std::string_view bytes);
std::string base64_encode(std::string_view bytes);  // standard alphabet, padded
Result<std::string> base64_decode(std::string_view text);

using Sha256Digest = std::array<uint8_t, 32>;
Sha256Digest sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

// Incremental SHA-256 for large or streamed input.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  Sha256Digest finish();

 private:
  void* ctx_;
};

// Fills `out` from the system's cryptographically secure random source (getrandom).
Status secure_random(std::span<uint8_t> out);
// 2*n lower-case hexadecimal characters from n secure random bytes.
Result<std::string> random_hex(size_t n);

// Compares two byte strings in time that depends only on their lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace plim
