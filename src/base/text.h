// Small text helpers shared by every module.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plim {

// Go-compatible %q: the text in double quotes with Go string-literal escapes (\a \b \f \n
// \r \t \v \\ \", \xNN for bytes that are not valid UTF-8, \uNNNN or \UNNNNNNNN for code
// points that are not printable).
std::string quote(std::string_view s);

// A JSON number as templates print it: the fewest digits that read back to the same double,
// in plain decimal when the decimal exponent is from -4 to 5 and in exponent form otherwise
// (42, 2.5, 0.0001, 1e-05, 5.5501e+06, 1e+21).
std::string format_number(double v);

// White space as Unicode defines it for trimming: ASCII space, \t \n \v \f \r, U+0085,
// U+00A0 and the other Unicode space separators.
std::string_view trim_space(std::string_view s);
std::string to_lower_ascii(std::string_view s);
bool has_prefix(std::string_view s, std::string_view p);
bool has_suffix(std::string_view s, std::string_view p);
std::vector<std::string_view> split(std::string_view s, char sep);

// Decodes one UTF-8 code point at s[i]; returns the code point and its length, or
// (0xFFFD, 1) for an invalid byte.
std::pair<char32_t, size_t> decode_utf8(std::string_view s, size_t i);
bool valid_utf8(std::string_view s);
// Appends the UTF-8 form of a code point; surrogates and values past U+10FFFF become U+FFFD.
void append_utf8(std::string& out, char32_t cp);
bool is_printable(char32_t cp);

}  // namespace plim
