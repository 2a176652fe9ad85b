#include "html/charref.h"

#include "base/text.h"

#include <algorithm>
#include <array>

namespace plim::html::detail {
namespace {

constexpr NamedEntity kEntities[] = {
#include "html/entities.inc"
};

// Replacements for the numeric references &#x80; to &#x9F; (windows-1252); 0 keeps the value.
constexpr std::array<std::uint16_t, 32> kC1 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_digit(c) || is_alpha(c); }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint32_t fix_numeric(std::uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  if (cp >= 0x80 && cp <= 0x9F && kC1[cp - 0x80] != 0) return kC1[cp - 0x80];
  return cp;
}

// "&#" has been read; `p` is just after "#".
void decode_numeric(std::string_view in, std::size_t& pos, std::size_t p, std::string& out) {
  bool hex = p < in.size() && (in[p] == 'x' || in[p] == 'X');
  if (hex) ++p;
  std::size_t digits = p;
  std::uint32_t cp = 0;
  for (; p < in.size(); ++p) {
    int d = hex ? hex_value(in[p]) : (is_digit(in[p]) ? in[p] - '0' : -1);
    if (d < 0) break;
    cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    if (cp > 0x10FFFF) cp = 0x110000;  // saturate: any larger value means the same
  }
  if (p == digits) {
    out += '&';
    return;
  }
  if (p < in.size() && in[p] == ';') ++p;
  pos = p;
  append_utf8(out, fix_numeric(cp));
}

// The character of name `e` at index k, or -1 when the name is that short (it sorts first).
int key_at(const NamedEntity& e, std::size_t k) {
  return k < e.name.size() ? static_cast<unsigned char>(e.name[k]) : -1;
}

}  // namespace

std::span<const NamedEntity> named_entities() { return kEntities; }

void append_utf8(std::string& out, std::uint32_t cp) {
  plim::append_utf8(out, static_cast<char32_t>(cp));
}

void decode_char_ref(std::string_view in, std::size_t& pos, bool in_attribute, std::string& out) {
  std::size_t p = pos;
  if (p < in.size() && in[p] == '#') {
    decode_numeric(in, pos, p + 1, out);
    return;
  }
  // Longest name in the table that the input starts with: narrow the sorted range of names
  // sharing the prefix read so far, one character at a time.
  const NamedEntity* first = std::begin(kEntities);
  const NamedEntity* last = std::end(kEntities);
  const NamedEntity* match = nullptr;
  for (std::size_t k = 0; p + k < in.size(); ++k) {
    char c = in[p + k];
    if (!is_alnum(c) && c != ';') break;
    int key = static_cast<unsigned char>(c);
    first =
        std::partition_point(first, last, [&](const NamedEntity& e) { return key_at(e, k) < key; });
    last = std::partition_point(first, last,
                                [&](const NamedEntity& e) { return key_at(e, k) <= key; });
    if (first == last) break;
    if (first->name.size() == k + 1) match = first;
  }
  if (match == nullptr) {
    out += '&';
    return;
  }
  std::size_t end = p + match->name.size();
  if (in_attribute && match->name.back() != ';' && end < in.size() &&
      (in[end] == '=' || is_alnum(in[end]))) {
    out += '&';
    return;
  }
  out += match->value;
  pos = end;
}

}  // namespace plim::html::detail
