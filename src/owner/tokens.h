// Tokens and sign-in codes, and the digests that stand for them.
//
// A token is 32 bytes from the cryptographic random source as 64 lower-case hexadecimal
// characters (login, session and anti-forgery tokens). A code is a uniform integer in
// [0, 1000000) written with exactly six digits. Only digests of tokens are kept as keys; a
// token itself lives in the browser's cookie (and, for the anti-forgery token, the session).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <functional>
#include "base/encoding.h"
#include "base/error.h"

namespace plim::owner {

// Fills the span with secure random bytes or fails.
using RandomSource = std::function<Status(std::span<uint8_t>)>;
// The system source (getrandom).
RandomSource system_random();

inline constexpr size_t kTokenChars = 64;

// Errors: the random source's.
Result<std::string> make_token(const RandomSource& random);
// Draws 32-bit values and refuses those at or above the largest multiple of 1,000,000 below
// 2^32, so every code is equally likely. Errors: the random source's.
Result<std::string> make_code(const RandomSource& random);

// SHA-256 of the token's text: the key of a challenge or a session.
inline Sha256Digest token_digest(std::string_view token) { return sha256(token); }

// Compares two digests in constant time.
bool digests_equal(const Sha256Digest& a, const Sha256Digest& b);

}  // namespace plim::owner
