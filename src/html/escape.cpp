/*
 * escape_to copies each run of bytes that needs no change with a single append and writes an
 * entity for each of the five special characters. unescape finds each "&" and lets
 * detail::decode_char_ref decide how far the reference reaches.
 */
#include "html/escape.h"

#include "html/charref.h"

namespace plim::html {

void escape_to(std::string& out, std::string_view s) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char* rep = nullptr;
    switch (s[i]) {
      case '&':
        rep = "&amp;";
        break;
      case '\'':
        rep = "&#39;";
        break;
      case '<':
        rep = "&lt;";
        break;
      case '>':
        rep = "&gt;";
        break;
      case '"':
        rep = "&#34;";
        break;
      default:
        continue;
    }
    // For "a<b": "a" is appended, then "&lt;", start moves to 2, and the final append adds "b".
    out.append(s.data() + start, i - start);
    out += rep;
    start = i + 1;
  }
  out.append(s.data() + start, s.size() - start);
}

std::string escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  escape_to(out, s);
  return out;
}

std::string unescape(std::string_view s) {
  std::size_t amp = s.find('&');
  // Input with no "&" is returned as a plain copy.
  if (amp == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  while (amp != std::string_view::npos) {
    out.append(s.data() + start, amp - start);
    std::size_t pos = amp + 1;
    // false selects the text-content rule. decode_char_ref either advances pos past the reference
    // or leaves it just after the "&", which it has already appended, so copying resumes from pos.
    detail::decode_char_ref(s, pos, false, out);
    start = pos;
    amp = s.find('&', start);
  }
  out.append(s.data() + start, s.size() - start);
  return out;
}

}  // namespace plim::html
