/*
 * Provides hex and base64 encoding, SHA-256 hashing and random bytes through OpenSSL and
 * getrandom, plus a comparison whose time does not depend on the content. Sha256 wraps one digest
 * context from construction to destruction; sha256, sha256_hex and random_hex are one-shot helpers
 * built on Sha256 and secure_random.
 */
#include "base/encoding.h"

#include <sys/random.h>

#include <cerrno>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace plim {

std::string hex_encode(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // High nibble first: byte 0xAB becomes "ab".
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  // Four characters per started group of three bytes: 5 bytes take 8 characters, padding included.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  // Rejecting lengths that are not a multiple of 4 up front means every decoded group is whole.
  if (text.size() % 4 != 0) return fail("illegal base64 data");
  std::string out(3 * (text.size() / 4), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return fail("illegal base64 data");
  // EVP_DecodeBlock counts padding as zero bytes, so each trailing '=' is subtracted: "QQ==" gives
  // n = 3, pad = 2, leaving 1 byte.
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr);
}
Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }
void Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size());
}
Sha256Digest Sha256::finish() {
  Sha256Digest d{};
  unsigned int len = 0;
  // The written length is ignored because a SHA-256 digest is always 32 bytes.
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), d.data(), &len);
  return d;
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish();
}

std::string sha256_hex(std::string_view bytes) {
  auto d = sha256(bytes);
  return hex_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

Status secure_random(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked for, so the loop continues from `done`; a call
    // interrupted by a signal is retried.
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno, "secure random"));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

// n random bytes become 2n hex characters.
Result<std::string> random_hex(size_t n) {
  std::string bytes(n, '\0');
  auto st = secure_random(std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()), n));
  if (!st) return fail(st.error());
  return hex_encode(bytes);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Only the length can end the comparison early; CRYPTO_memcmp does not stop at the first byte
  // that differs.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace plim
