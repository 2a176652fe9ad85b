/*
 * Parses a URL-encoded body into a Submission, refusing malformed bodies first, then unknown or
 * repeated fields, then values outside the rules.
 */
#include "contact/submission.h"

#include <array>

#include "base/text.h"
#include "httpd/form.h"
#include "mailer/address.h"

namespace plim::contact {
namespace {

constexpr std::array<std::string_view, 4> kFieldNames = {"name", "email", "message", "website"};

// Code points of valid UTF-8 text.
size_t count_chars(std::string_view s) {
  size_t n = 0;
  // Counts the bytes that are not continuation bytes (10xxxxxx): "é", C3 A9, counts 1.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// C0 controls, DEL and the C1 controls.
bool has_control(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto [cp, len] = decode_utf8(s, i);
    // Tab and newline are C0 controls, so a name may not hold them, while a message refuses only
    // NUL.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
    i += len;
  }
  return false;
}

bool valid_name(std::string_view s) {
  size_t n = count_chars(s);
  return n >= 1 && n <= kMaxNameChars && !has_control(s);
}

bool valid_message(std::string_view s) {
  size_t n = count_chars(s);
  return n >= 1 && n <= kMaxMessageChars && s.find('\0') == std::string_view::npos;
}

}  // namespace

bool valid_email(std::string_view text) {
  return !text.empty() && text.size() <= kMaxEmailBytes &&
         text.find_first_of("\r\n") == std::string_view::npos && mailer::is_bare_address(text);
}

std::expected<Submission, FormError> read_submission(std::string_view body) {
  auto form = httpd::parse_urlencoded(body);
  if (!form) return std::unexpected(FormError::kMalformed);
  for (const auto& [name, value] : form->fields()) {
    bool known = false;
    // Every field name must be one of the four; a single unknown one refuses the form before any
    // value is read.
    for (std::string_view k : kFieldNames) known = known || name == k;
    if (!known) return std::unexpected(FormError::kFields);
  }
  if (form->has_repeated()) return std::unexpected(FormError::kFields);

  // The honeypot is not trimmed, so even white space counts as filled.
  Submission s{std::string(trim_space(form->get("name"))),
               std::string(trim_space(form->get("email"))),
               std::string(trim_space(form->get("message"))), std::string(form->get("website"))};
  bool utf8 = valid_utf8(s.name) && valid_utf8(s.email) && valid_utf8(s.message);
  // valid_utf8 is tested first, so count_chars and has_control see only valid UTF-8.
  if (!utf8 || !valid_name(s.name) || !valid_email(s.email) || !valid_message(s.message)) {
    return std::unexpected(FormError::kValues);
  }
  return s;
}

}  // namespace plim::contact
