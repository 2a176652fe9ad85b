#include "jsonx/raw.h"

#include <array>
#include <charconv>
#include <cmath>

#include <boost/json/value.hpp>

#include "base/text.h"

#include "jsonx/parse.h"

namespace plim::jsonx {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Index just past the string literal that starts at text[i] == '"'.
size_t skip_string(std::string_view text, size_t i) {
  // A backslash skips itself and the next byte, so an escaped quote does not end the literal. An
  // unterminated literal ends at the end of the text.
  ++i;
  while (i < text.size()) {
    if (text[i] == '\\') {
      i += 2;
    } else if (text[i] == '"') {
      return i + 1;
    } else {
      ++i;
    }
  }
  return text.size();
}

// Index just past the value that starts at text[i].
size_t skip_value(std::string_view text, size_t i) {
  // Brackets inside strings are skipped along with the strings, so only structural brackets change
  // depth. A scalar ends at a comma, white space, or the enclosing container's closing bracket.
  // For "[1,[2]],3" starting at 0, the result is 7.
  int depth = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      i = skip_string(text, i);
      if (depth == 0) return i;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;  // the end of the enclosing container
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || is_ws(c))) {
      return i;
    }
    ++i;
  }
  return i;
}

void append_string_literal(std::string& out, std::string_view lit) {
  for (size_t i = 0; i < lit.size(); ++i) {
    char c = lit[i];
    if (c == '\\' && i + 1 < lit.size()) {
      out += c;
      out += lit[++i];
    } else if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < lit.size() && lit[i + 1] == '\x80' &&
               (lit[i + 2] == '\xA8' || lit[i + 2] == '\xA9')) {
      out += lit[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
}

void newline(std::string& out, int level) {
  out += '\n';
  // Two spaces per level.
  out.append(static_cast<size_t>(level) * 2, ' ');
}

}  // namespace

Result<std::map<std::string, std::string>> raw_members(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_ws(text[i])) ++i;
  // Beyond this brace and each key, the text is scanned, not validated.
  if (i >= text.size() || text[i] != '{') return fail("not an object");
  std::map<std::string, std::string> out;
  ++i;
  while (i < text.size()) {
    while (i < text.size() && (is_ws(text[i]) || text[i] == ',')) ++i;
    if (i >= text.size() || text[i] == '}') break;
    size_t kend = skip_string(text, i);
    // The key literal is parsed on its own so that its escapes are decoded.
    auto key = parse(text.substr(i, kend - i));
    if (!key || !key->is_string()) return fail("not an object");
    i = kend;
    while (i < text.size() && (is_ws(text[i]) || text[i] == ':')) ++i;
    size_t vend = skip_value(text, i);
    // A repeated key keeps its later value, and the map orders keys by byte value.
    out[std::string(key->as_string())] = std::string(text.substr(i, vend - i));
    i = vend;
  }
  return out;
}

// Reprints raw JSON with one member or element per line and drops all white space outside strings;
// level is the indentation the value starts at. At level 0, {"a":[1,2]} becomes "{", then "a": [
// at two spaces, 1, and 2 at four, "]" at two and "}" at none.
std::string indent(std::string_view raw, int level) {
  std::string out;
  out.reserve(raw.size() + raw.size() / 4);
  // Set after an opening bracket so the newline waits for the first element, which keeps {} and []
  // on one line.
  bool just_opened = false;
  for (size_t i = 0; i < raw.size();) {
    char c = raw[i];
    if (is_ws(c)) {
      ++i;
      continue;
    }
    if (c == '}' || c == ']') {
      --level;
      if (!just_opened) newline(out, level);
      out += c;
      just_opened = false;
      ++i;
      continue;
    }
    if (just_opened) {
      newline(out, level);
      just_opened = false;
    }
    if (c == '"') {
      size_t end = skip_string(raw, i);
      // Strings pass through append_string_literal, so indented output gets the same
      // HTML-sensitive escapes as quote_string.
      append_string_literal(out, raw.substr(i, end - i));
      i = end;
    } else if (c == '{' || c == '[') {
      out += c;
      ++level;
      just_opened = true;
      ++i;
    } else if (c == ',') {
      out += ',';
      newline(out, level);
      ++i;
    } else if (c == ':') {
      out += ": ";
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string write_object(const std::map<std::string, std::string>& members, int level) {
  // Members come out in key order, each on its own line one level deeper, with values reindented
  // to that level.
  if (members.empty()) return "{}";
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : members) {
    if (!first) out += ',';
    first = false;
    newline(out, level + 1);
    out += quote_string(k);
    out += ": ";
    out += indent(v, level + 1);
  }
  newline(out, level);
  out += '}';
  return out;
}

std::string quote_string(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string lit = "\"";
  for (size_t i = 0; i < s.size();) {
    auto [cp, n] = decode_utf8(s, i);
    if (cp == 0xFFFD && n == 1) {
      lit += "\\ufffd";  // invalid UTF-8 is written as the replacement character
      i += 1;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        lit += "\\\"";
        break;
      case '\\':
        lit += "\\\\";
        break;
      case '\n':
        lit += "\\n";
        break;
      case '\r':
        lit += "\\r";
        break;
      case '\t':
        lit += "\\t";
        break;
      case '\b':
        lit += "\\b";
        break;
      case '\f':
        lit += "\\f";
        break;
      default:
        if (c < 0x20) {
          lit += "\\u00";
          lit += hex[c >> 4];
          lit += hex[c & 15];
        } else {
          lit.append(s.substr(i, n));
        }
    }
    i += n;
  }
  lit += '"';
  std::string out;
  append_string_literal(out, lit);
  return out;
}

std::string format_float(double v) {
  // Negative zero also compares equal here and prints as "0".
  if (v == 0) return "0";
  std::array<char, 64> buf{};
  double a = std::fabs(v);
  // Fixed notation is used from 1e-6 up to below 1e21. to_chars without a precision writes the
  // shortest digits that read back as the same double, so 0.1 prints as "0.1".
  bool exp_form = a < 1e-6 || a >= 1e21;
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v,
                           exp_form ? std::chars_format::scientific : std::chars_format::fixed);
  std::string out(buf.data(), res.ptr);
  if (exp_form) {
    // "1e-07" is written "1e-7": no leading zero in a two-digit exponent.
    size_t e = out.find('e');
    // Only an exponent of two digits with a leading zero is shortened. "1e+21" and "1e-100" stay
    // as they are.
    if (e != std::string::npos && e + 3 < out.size() + 1 && out[e + 2] == '0' &&
        out.size() - e == 4) {
      out.erase(e + 2, 1);
    }
  }
  return out;
}

}  // namespace plim::jsonx

namespace plim::jsonx {

Result<std::string> compact(std::string_view text) {
  // The parse is only a check; the output is built from the original text.
  if (auto v = parse(text); !v) return fail(v.error());
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // Strings are copied whole so the white space inside them survives: { "a b" : 1 } becomes {"a
    // b":1}.
    if (text[i] == '"') {
      size_t end = skip_string(text, i);
      out.append(text.substr(i, end - i));
      i = end;
    } else {
      if (!is_ws(text[i])) out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

}  // namespace plim::jsonx
