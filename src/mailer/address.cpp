/*
 * Parses one RFC 5322 mailbox with a hand-written recursive-descent parser. parse_address checks
 * UTF-8 and trims blanks, then Parser walks the text with a single cursor i_ that every method
 * advances. A method that fails may leave i_ moved, so parse_mailbox restores it from a saved
 * position before trying the other form. A bare addr-spec is tried first, then a display-name
 * phrase followed by an angle address.
 */
#include "mailer/address.h"

#include <optional>

#include "base/text.h"

namespace plim::mailer {
namespace {

bool is_atext(unsigned char c) {
  if (c >= 0x80) return true;  // UTF-8 (validated separately)
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '/':
    case '=':
    case '?':
    case '^':
    case '_':
    case '`':
    case '{':
    case '|':
    case '}':
    case '~':
      return true;
    default:
      return false;
  }
}

bool is_vchar(unsigned char c) { return (c >= 0x21 && c <= 0x7E) || c >= 0x80; }

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Result<Address> parse_single() {
    auto a = parse_mailbox();
    if (!a) return a;
    if (!skip_cfws()) return fail("mail: misformatted parenthetical comment");
    if (i_ != s_.size()) return fail("mail: expected single address");
    return a;
  }

 private:
  // Also true once i_ has gone past the end, which skip_cfws can cause after a trailing backslash.
  bool empty() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }

  bool skip_space() {
    while (!empty() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n')) ++i_;
    return true;
  }

  // Skips white space and (nested) comments. Returns false on an unclosed comment.
  bool skip_cfws() {
    skip_space();
    while (!empty() && peek() == '(') {
      int depth = 0;
      // The first byte is always "(", so depth starts at 1, and a backslash skips the byte after
      // it. Example: in "(a(b)c) x", depth goes 1, 2, 1, 0, and the space before x is then
      // skipped.
      do {
        char c = s_[i_];
        if (c == '\\') {
          ++i_;
        } else if (c == '(') {
          ++depth;
        } else if (c == ')') {
          --depth;
        }
        ++i_;
      } while (depth > 0 && !empty());
      if (depth > 0) return false;
      skip_space();
    }
    return true;
  }

  std::optional<std::string> atom(bool dot) {
    size_t start = i_;
    while (!empty() && (is_atext(static_cast<unsigned char>(peek())) || (dot && peek() == '.')))
      ++i_;
    if (i_ == start) return std::nullopt;
    std::string_view a = s_.substr(start, i_ - start);
    // With dots allowed, "a.b" passes while ".a", "a." and "a..b" fail; i_ stays after the
    // consumed bytes even on failure.
    if (dot && (a.front() == '.' || a.back() == '.' || a.find("..") != std::string_view::npos))
      return std::nullopt;
    return std::string(a);
  }

  std::optional<std::string> quoted_string() {
    if (empty() || peek() != '"') return std::nullopt;
    ++i_;
    std::string out;
    while (!empty()) {
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c == '\\') {
        ++i_;
        // A backslash-escaped byte is kept without its backslash, so the quoted text a\"b yields
        // a"b. A string that has no closing quote fails.
        if (empty()) return std::nullopt;
        unsigned char q = static_cast<unsigned char>(peek());
        if (!is_vchar(q) && q != ' ' && q != '\t') return std::nullopt;
        out += static_cast<char>(q);
        ++i_;
        continue;
      }
      if (!is_vchar(c) && c != ' ' && c != '\t') return std::nullopt;
      out += static_cast<char>(c);
      ++i_;
    }
    return std::nullopt;
  }

  Result<std::string> addr_spec() {
    std::string local;
    if (!empty() && peek() == '"') {
      auto q = quoted_string();
      if (!q) return fail("mail: bad quoted-string in local part");
      local = *q;
    } else {
      auto a = atom(true);
      if (!a) return fail("mail: invalid string in local part");
      local = *a;
    }
    // No comment or white space may come between the local part and "@"; CFWS after the "@" is
    // skipped.
    if (empty() || peek() != '@') return fail("mail: missing @ in addr-addr");
    ++i_;
    std::string domain;
    if (!skip_cfws()) return fail("mail: misformatted parenthetical comment");
    if (!empty() && peek() == '[') {
      size_t start = i_;
      while (!empty() && peek() != ']') {
        unsigned char c = static_cast<unsigned char>(peek());
        if (c == '[' && i_ != start) return fail("mail: bad character in domain-literal");
        if (c == '\\' || c <= 0x20 || c == 0x7F)
          return fail("mail: bad character in domain-literal");
        ++i_;
      }
      if (empty()) return fail("mail: unclosed domain-literal");
      ++i_;
      domain = std::string(s_.substr(start, i_ - start));
    } else {
      auto d = atom(true);
      if (!d) return fail("mail: invalid domain");
      domain = *d;
    }
    return local + "@" + domain;
  }

  Result<Address> parse_mailbox() {
    if (!skip_cfws()) return fail("mail: misformatted parenthetical comment");
    if (empty()) return fail("mail: no address");
    // First try a bare addr-addr.
    size_t save = i_;
    if (auto addr = addr_spec(); addr) {
      size_t after = i_;
      // A bare address wins only if no "<" follows it, and i_ goes back to just after it so
      // parse_single can skip trailing comments. For "a@b <c@d>" the bare form is dropped, and the
      // phrase parse then stops at "@" with "no angle-addr".
      if (skip_cfws() && (empty() || peek() != '<')) {
        i_ = after;
        return Address{"", *addr};
      }
    }
    i_ = save;
    // Otherwise an optional display name (a phrase of words) and an angle address.
    std::string name;
    if (peek() != '<') {
      bool any = false;
      while (!empty() && peek() != '<') {
        std::optional<std::string> word;
        if (peek() == '"') {
          word = quoted_string();
        } else {
          word = atom(true);  // obsolete phrase: dots allowed in display names
        }
        if (!word) return fail("mail: no angle-addr");
        // Words are joined by one space whatever separated them, so "Mary  Smith <m@x>" gives the
        // name "Mary Smith".
        if (any) name += ' ';
        name += *word;
        any = true;
        if (!skip_cfws()) return fail("mail: misformatted parenthetical comment");
      }
    }
    if (empty() || peek() != '<') return fail("mail: no angle-addr");
    ++i_;
    if (!skip_cfws()) return fail("mail: misformatted parenthetical comment");
    auto addr = addr_spec();
    if (!addr) return fail(addr.error());
    if (!skip_cfws()) return fail("mail: misformatted parenthetical comment");
    if (empty() || peek() != '>') return fail("mail: unclosed angle-addr");
    ++i_;
    return Address{name, *addr};
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

Result<Address> parse_address(std::string_view text) {
  if (!valid_utf8(text)) return fail("mail: invalid utf-8 in address");
  // Surrounding white space is not part of the address.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return Parser(text).parse_single();
}

bool is_bare_address(std::string_view text) {
  auto a = parse_address(text);
  // Trimming and unquoting make the parsed form differ from the input, so " a@b" and "\"a\"@b"
  // both return false.
  return a && a->name.empty() && a->address == text;
}

}  // namespace plim::mailer
