// JavaScript and CSS escapers.
#include <boost/json/serialize.hpp>

#include "base/text.h"
#include "tmpl/escape.h"

namespace plim::tmpl {

namespace json = boost::json;

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

bool is_hex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void append_u4(std::string& out, unsigned cp) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kLowerHex[(cp >> shift) & 0xF];
}

// Shared by JS string and regexp escaping: everything that could end the literal, start
// markup, or change meaning inside an HTML attribute or a script element.
bool js_escape_byte(unsigned char c, std::string& out) {
  // Returns true when it wrote an escape; false leaves the byte to the caller. Bytes of 0x80 and
  // above return false, so UTF-8 passes through.
  switch (c) {
    case '\\':
      out += "\\\\";
      return true;
    case '/':
      out += "\\/";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\t':
      out += "\\t";
      return true;
    case '\f':
      out += "\\f";
      return true;
    case '"':
    case '\'':
    case '`':
    case '&':
    case '<':
    case '>':
    case '+':
    case '=':
      append_u4(out, c);
      return true;
    default:
      if (c < 0x20 || c == 0x7F) {
        append_u4(out, c);
        return true;
      }
      return false;
  }
}

void js_escape(std::string_view s, std::string& out, bool regexp) {
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    // U+2028 and U+2029 end lines in older JavaScript.
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      append_u4(out, static_cast<unsigned char>(s[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
      i += 2;
      continue;
    }
    if (js_escape_byte(c, out)) continue;
    // In regexp mode, metacharacters get a backslash so the text matches literally: "a.b" becomes
    // "a\.b". '/' and '\' were already handled by js_escape_byte.
    if (regexp &&
        std::string_view("$()*-.?[]^{|}").find(static_cast<char>(c)) != std::string_view::npos) {
      out += '\\';
    }
    out += static_cast<char>(c);
  }
}

}  // namespace

void js_string_escape(std::string_view s, std::string& out) { js_escape(s, out, false); }

void js_regexp_escape(std::string_view s, std::string& out) {
  if (s.empty()) {
    out += "(?:)";  // an empty regexp literal would be a line comment
    return;
  }
  js_escape(s, out, true);
}

void js_value(const Value& v, std::string& out) {
  const json::value* j = v.json();
  // Trusted HTML and trusted URLs have no JavaScript meaning of their own, so each becomes a
  // string literal of its text.
  if (v.is_safe_html() || v.is_safe_url()) {
    std::string text;
    append_text(text, v);
    out += '"';
    js_string_escape(text, out);
    out += '"';
    return;
  }
  // A missing value (a path that found nothing) and JSON null both print as null, padded like
  // numbers.
  if (j == nullptr || j->is_null()) {
    out += " null ";
    return;
  }
  switch (j->kind()) {
    case json::kind::string:
      out += '"';
      js_string_escape(std::string_view(j->get_string().data(), j->get_string().size()), out);
      out += '"';
      return;
    case json::kind::array:
    case json::kind::object: {
      // JSON is a JavaScript literal; only characters inside its strings need care.
      std::string text = json::serialize(*j);
      out += ' ';
      for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '<' || c == '>' || c == '&' || c == '\'' || c == '`') {
          append_u4(out, c);
        } else if (c == 0xE2 && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
          append_u4(out, static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
          i += 2;
        } else {
          out += static_cast<char>(c);
        }
      }
      out += ' ';
      return;
    }
    default:
      // Spaces keep "a-{x}" with x = -1 from becoming a decrement.
      out += ' ';
      append_text(out, j);
      out += ' ';
  }
}

// Refuses any quote, paren, bracket, brace, slash, semicolon, '@', backslash, '`', angle bracket
// or NUL, and any two hyphens in a row. It then refuses, in any case, text containing "expression"
// or "mozbinding". So "10px" and "red" pass, while "url(x)" and "a--b" fail.
bool css_value_allowed(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (std::string_view("\"'()/;@[\\]`{}<>", 15).find(c) != std::string_view::npos || c == '\0')
      return false;
    if (c == '-' && i > 0 && s[i - 1] == '-') return false;
  }
  std::string lower = to_lower_ascii(s);
  return lower.find("expression") == std::string::npos &&
         lower.find("mozbinding") == std::string::npos;
}

// A backslash is doubled. Other bytes of 0x20 and above that are not in the set are copied,
// including UTF-8. Everything else becomes a backslash and one or two hex digits. Example: "a;b"
// gives "a\3b b", where the space stops 'b' from joining the escape; NUL gives "\0".
void css_escape(std::string_view s, std::string& out) {
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '\\') {
      out += "\\\\";
      continue;
    }
    if (c >= 0x20 &&
        std::string_view("\"&'()+/:;<>{}`").find(static_cast<char>(c)) == std::string_view::npos) {
      out += static_cast<char>(c);
      continue;
    }
    out += '\\';
    if (c >= 16) out += kLowerHex[c >> 4];
    out += kLowerHex[c & 0xF];
    // A following hex digit or space would be read as part of the escape.
    if (i + 1 == s.size() || is_hex(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == ' ' ||
        s[i + 1] == '\t') {
      out += ' ';
    }
  }
}

}  // namespace plim::tmpl
