/*
 * Validates the Resend settings, writes them as JSON and builds the sender field of a message.
 * format_sender chooses between a bare address, an unquoted name, a quoted string with escapes,
 * and RFC 2047 encoded words made by encoded_words.
 */
#include "mailer/settings.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "base/encoding.h"
#include "base/text.h"
#include "mailer/address.h"

namespace plim::mailer {
namespace {

constexpr size_t kMaxNameBytes = 100;
constexpr size_t kAddressLimit = 255;  // addresses must be shorter
constexpr std::string_view kKeyPrefix = "re_";
constexpr size_t kMinKeyBody = 8;
constexpr size_t kMaxKeyBody = 256;
// Bytes of UTF-8 per encoded word: 45 bytes make 60 Base64 characters, which with the
// "=?utf-8?b?" and "?=" frame stay under the 75-character limit of one word.
constexpr size_t kEncodedWordBytes = 45;

// The key must be "re_" followed by 8 to 256 letters, digits, '_' or '-'. "re_abcdefgh" is the
// shortest key that passes.
bool valid_key(std::string_view key) {
  if (!has_prefix(key, kKeyPrefix)) return false;
  std::string_view body = key.substr(kKeyPrefix.size());
  if (body.size() < kMinKeyBody || body.size() > kMaxKeyBody) return false;
  for (char c : body) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool is_atext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// The name as RFC 2047 "B" encoded words of whole UTF-8 characters, separated by spaces.
std::string encoded_words(std::string_view name) {
  std::string out;
  size_t i = 0;
  // Each word greedily takes whole UTF-8 characters, using the length decode_utf8 reports, while
  // its bytes stay within kEncodedWordBytes, so no character is split between words. Example: 30
  // two-byte characters give words of 44 and 16 bytes.
  while (i < name.size()) {
    size_t end = i;
    while (end < name.size()) {
      size_t len = decode_utf8(name, end).second;
      if (end + len - i > kEncodedWordBytes) break;
      end += len;
    }
    if (!out.empty()) out += ' ';
    out += "=?utf-8?b?" + base64_encode(name.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

}  // namespace

Status Settings::validate() const {
  if (name.size() > kMaxNameBytes ||
      name.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return fail("Please enter a sender name on one line, up to 100 characters.");
  }
  if (!valid_key(api_key)) return fail("Please enter a valid Resend API key.");
  // The limit is exclusive, so a 255-byte address is rejected.
  if (from.size() >= kAddressLimit || !is_bare_address(from)) {
    return fail("Please enter a sender email address from your verified Resend domain.");
  }
  return {};
}

std::string Settings::to_json() const {
  boost::json::object o;
  o["api_key"] = api_key;
  o["from"] = from;
  if (!name.empty()) o["name"] = name;
  return boost::json::serialize(o);
}

std::string format_sender(std::string_view name, std::string_view address) {
  if (name.empty()) return std::string(address);
  bool ascii = true;
  bool atoms = true;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7e) ascii = false;
    if (!is_atext(c) && c != ' ') atoms = false;
  }
  std::string display;
  // Any control byte or byte above 0x7e forces encoded words. Otherwise a name made only of atext
  // and inner spaces stays unquoted ("Plim CMS"). Anything else, such as "J. Doe" with its period,
  // is quoted, with each '"' and '\' escaped.
  if (!ascii) {
    display = encoded_words(name);
  } else if (atoms && name.front() != ' ' && name.back() != ' ') {
    display = std::string(name);
  } else {
    display = "\"";
    for (char c : name) {
      if (c == '"' || c == '\\') display += '\\';
      display += c;
    }
    display += '"';
  }
  return display + " <" + std::string(address) + ">";
}

}  // namespace plim::mailer
