// Reading the contact form a visitor submitted.
//
// The form is URL-encoded with at most the fields "name", "email", "message" and the
// honeypot "website", each at most once. The first three are trimmed of surrounding white
// space and must be valid UTF-8:
//   name     1 to 100 characters (code points), no control character
//   email    one bare address (no display name), under 255 bytes, no CR or LF
//   message  1 to 5000 characters (code points), no NUL
// The honeypot is kept as sent; people leave it empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace plim::contact {

inline constexpr uint64_t kMaxFormBytes = 32768;
inline constexpr size_t kMaxNameChars = 100;
inline constexpr size_t kMaxEmailBytes = 254;
inline constexpr size_t kMaxMessageChars = 5000;

struct Submission {
  std::string name;
  std::string email;
  std::string message;
  std::string website;  // the honeypot
};

// Why a form was refused, in the order the checks run.
enum class FormError {
  kMalformed,  // not a URL-encoded form (a bad escape, a ";" separator)
  kFields,     // an unknown field, or a field given twice
  kValues,     // a value outside the rules above
};

// Parses and checks a form body. Reading the body within kMaxFormBytes is the caller's part.
std::expected<Submission, FormError> read_submission(std::string_view body);

// The email rule above: one bare address under 255 bytes without CR or LF.
bool valid_email(std::string_view text);

}  // namespace plim::contact
