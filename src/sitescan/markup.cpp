#include "sitescan/markup.h"

#include <cstring>

namespace plim::sitescan::markup {

bool is_void(std::string_view name) {
  return one_of(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                       "param", "source", "track", "wbr"});
}

bool one_of(std::string_view name, std::span<const std::string_view> names) {
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool ascii_letter(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether some "&#" reference of `text` stands for an ASCII letter (leading zeros skipped).
bool letter_reference(std::string_view text) {
  for (size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2)) {
    size_t i = at + 2;
    bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    uint32_t value = 0;
    int digits = 0;
    for (; i < text.size() && digits < 4; ++i, ++digits) {
      char c = lower(text[i]);
      uint32_t d;
      if (c >= '0' && c <= '9') {
        d = static_cast<uint32_t>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        d = static_cast<uint32_t>(c - 'a' + 10);
      } else {
        break;
      }
      value = value * (hex ? 16 : 10) + d;
    }
    if (ascii_letter(value)) return true;  // four digits make at least 1000: never a letter
  }
  return false;
}

}  // namespace

bool may_mention(std::string_view text, std::string_view word) {
  const size_t n = word.size();
  if (n == 0) return true;
  // Setting bit 0x20 maps exactly the two cases of an ASCII letter to its lower case, so
  // comparing with that bit set is an ASCII case-insensitive comparison of letters.
  auto matches_at = [&](size_t i) {
    for (size_t k = 0; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) | 0x20) != static_cast<unsigned char>(word[k]))
        return false;
    }
    return true;
  };
  if (text.size() < n) return letter_reference(text);
  const size_t last = text.size() - n;  // the last position where the word fits
  size_t i = 0;
  if (n >= 2) {
    // Sixteen positions at a time: those where the first two letters match are checked whole.
    using Bytes = unsigned char __attribute__((vector_size(16)));
    const Bytes fold = Bytes{} + 0x20;
    const Bytes first = Bytes{} + static_cast<unsigned char>(word[0]);
    const Bytes second = Bytes{} + static_cast<unsigned char>(word[1]);
    for (; i + 16 + 1 <= text.size() && i + 15 <= last; i += 16) {
      Bytes a, b;
      std::memcpy(&a, text.data() + i, 16);
      std::memcpy(&b, text.data() + i + 1, 16);
      auto hit = ((a | fold) == first) & ((b | fold) == second);
      uint64_t lanes[2];
      std::memcpy(lanes, &hit, 16);
      if ((lanes[0] | lanes[1]) == 0) continue;
      for (size_t k = 0; k < 16; ++k) {
        if (hit[k] != 0 && matches_at(i + k)) return true;
      }
    }
  }
  for (; i <= last; ++i) {
    if (matches_at(i)) return true;
  }
  return letter_reference(text);
}

bool valid_field_name(std::string_view name) {
  if (name.empty() || name.size() > 40 || name[0] < 'a' || name[0] > 'z') return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace plim::sitescan::markup
