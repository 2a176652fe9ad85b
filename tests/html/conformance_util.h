// Helpers shared by the conformance suites: reading the suite files, the known-failure lists
// and the \uXXXX unescaping of "doubleEscaped" cases.
#pragma once
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "support/read_file.h"

namespace plim::html::testing {

using plim::testing::read_file;

// Appends a code point as UTF-8; lone surrogates are written in the same three-byte form as
// other BMP code points, so that inputs and expectations holding them still compare.
inline void put_code_point(std::string& out, std::uint32_t cp) {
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

// Replaces each "\uHHHH" (pairs of surrogates combined) by its code point.
inline std::string unescape_u(std::string_view s) {
  std::string out;
  auto hex4 = [&](std::size_t i, std::uint32_t& v) {
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return false;
    v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      char c = s[k];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
  };
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t v = 0, lo = 0;
    if (!hex4(i, v)) {
      out += s[i++];
      continue;
    }
    i += 6;
    if (v >= 0xD800 && v <= 0xDBFF && hex4(i, lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
      v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
      i += 6;
    }
    put_code_point(out, v);
  }
  return out;
}

// A known-failure list: one case a line, "<key> # <reason>"; blank lines and lines starting
// with "#" are ignored. Returns key -> reason.
inline std::map<std::string, std::string> read_known_failures(const std::string& path) {
  std::map<std::string, std::string> out;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto hash = line.find(" # ");
    std::string key = line.substr(0, hash);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    out[key] = hash == std::string::npos ? "" : line.substr(hash + 3);
  }
  return out;
}

}  // namespace plim::html::testing
