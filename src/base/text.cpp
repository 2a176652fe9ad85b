/*
 * Text helpers built on one UTF-8 decoder: decode_utf8 yields a code point and its length, or
 * (0xFFFD, 1) for a bad byte, and quote, valid_utf8 and trim_space step through strings with it,
 * telling a real U+FFFD (length 3) from a bad byte by that length. is_printable binary-searches a
 * table of inclusive code point ranges. format_number, split and the prefix helpers work on bytes
 * alone.
 */
#include "base/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plim {
namespace {

struct Range {
  char32_t lo, hi;
};
// The ranges must be sorted by lo and must not overlap, because is_printable's search depends on
// that order.
constexpr Range kPrintable[] = {
#include "base/unicode_print.inc"
};

bool is_space_rune(char32_t c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

bool is_printable(char32_t cp) {
  // upper_bound finds the first range starting after cp; only the range just before it can hold
  // cp, and cp is printable when it is not past that range's hi.
  auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), cp,
                             [](char32_t v, const Range& r) { return v < r.lo; });
  if (it == std::begin(kPrintable)) return false;
  --it;
  return cp <= it->hi;
}

std::pair<char32_t, size_t> decode_utf8(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  // n counts the bytes left from i; cont refuses to read past the end, so a sequence cut off by
  // the end of s decodes as a bad byte.
  size_t n = s.size() - i;
  auto cont = [&](size_t k) { return k < n && (b(i + k) & 0xC0) == 0x80; };
  // Leads 0xC0 and 0xC1 are left out because they could only encode code points below 0x80.
  if (c >= 0xC2 && c <= 0xDF && cont(1)) return {char32_t((c & 0x1F) << 6 | (b(i + 1) & 0x3F)), 2};
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    char32_t cp = (c & 0x0F) << 12 | (b(i + 1) & 0x3F) << 6 | (b(i + 2) & 0x3F);
    // Rejects overlong three-byte forms below 0x800 and the surrogates; E2 82 AC gives 0x20AC.
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return {cp, 3};
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    char32_t cp =
        (c & 0x07) << 18 | (b(i + 1) & 0x3F) << 12 | (b(i + 2) & 0x3F) << 6 | (b(i + 3) & 0x3F);
    // A 0xF4 lead can still encode values past U+10FFFF, hence the upper bound.
    if (cp >= 0x10000 && cp <= 0x10FFFF) return {cp, 4};
  }
  // Any failure consumes exactly one byte, so callers resume at the next byte.
  return {0xFFFD, 1};
}

bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto [cp, n] = decode_utf8(s, i);
    // A literal U+FFFD in the input decodes with length 3, so only bad bytes fail here.
    if (cp == 0xFFFD && n == 1) return false;
    i += n;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string quote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    auto [cp, n] = decode_utf8(s, i);
    // A bad byte is written as \x and two lower-case hex digits, then one byte is skipped.
    if (cp == 0xFFFD && n == 1) {
      unsigned char byte = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 15];
      i += 1;
      continue;
    }
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp < 0x80 && cp >= 0x20 && cp != 0x7F) {
      out += static_cast<char>(cp);
    } else if (is_printable(cp)) {
      // Printable non-ASCII code points are copied as their original bytes, not escaped.
      out.append(s.substr(i, n));
    } else {
      switch (cp) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          // Control characters without a named escape, and DEL, become \xNN: 0x1B gives \x1b.
          if (cp < 0x20 || cp == 0x7F) {
            out += "\\x";
            out += hex[cp >> 4];
            out += hex[cp & 15];
          } else if (cp < 0x10000) {
            out += "\\u";
            for (int sh = 12; sh >= 0; sh -= 4) out += hex[(cp >> sh) & 15];
          } else {
            out += "\\U";
            for (int sh = 28; sh >= 0; sh -= 4) out += hex[(cp >> sh) & 15];
          }
      }
    }
    i += n;
  }
  out += '"';
  return out;
}

std::string format_number(double v) {
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // Shortest round-trip digits and decimal exponent, from the scientific form.
  std::array<char, 64> buf{};
  // Scientific form without a precision gives the shortest round-trip digits: 5550100 becomes
  // "5.5501e+06", giving digits "55501" and exp 6.
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<size_t>(res.ptr - buf.data()));
  bool neg = sci.front() == '-';
  if (neg) sci.remove_prefix(1);
  size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits += c;
  }
  int exp = std::atoi(std::string(sci.substr(epos + 1)).c_str());
  std::string out = neg ? "-" : "";
  // Exponent form below 1e-4 and from 1e6 on (the shortest "%g" rule); plain otherwise.
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    char e[16];
    // The exponent has at least two digits, so 1e-5 prints as 1e-05 and 1e21 as 1e+21.
    std::snprintf(e, sizeof e, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out += e;
    return out;
  }
  // 0.00025 is 2.5e-04: "0." then three zeros then "25" gives "0.00025".
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(exp) + 1 - digits.size(), '0');
  } else {
    // 2.5 has digits "25" and exp 0, split after the first digit into "2.5".
    out += digits.substr(0, static_cast<size_t>(exp) + 1);
    out += '.';
    out += digits.substr(static_cast<size_t>(exp) + 1);
  }
  return out;
}

std::string_view trim_space(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e) {
    auto [cp, n] = decode_utf8(s, b);
    if (!is_space_rune(cp) || (cp == 0xFFFD && n == 1)) break;
    b += n;
  }
  while (e > b) {
    size_t k = e - 1;
    while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    auto [cp, n] = decode_utf8(s, k);
    // When the bytes from k do not decode to exactly reach e (a bad or cut-off sequence), trimming
    // stops there.
    if (k + n != e || !is_space_rune(cp)) break;
    e = k;
  }
  return s.substr(b, e - b);
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// substr clamps its length, so a prefix longer than s compares unequal.
bool has_prefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool has_suffix(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Always returns at least one element and keeps empty ones: "" gives {""} and "a/" gives {"a",
// ""}.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (true) {
    size_t k = s.find(sep, pos);
    if (k == std::string_view::npos) {
      out.push_back(s.substr(pos));
      return out;
    }
    out.push_back(s.substr(pos, k - pos));
    pos = k + 1;
  }
}

}  // namespace plim
