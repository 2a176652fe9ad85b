// Raw JSON text: splitting an object into members whose values stay as written, and
// re-indenting and writing such values.
//
// The functions here expect text that parse() accepted; on other text their result is
// unspecified but memory-safe.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plim::jsonx {

// The members of a JSON object: decoded key -> raw value text (surrounding white space
// removed). A later duplicate key replaces an earlier one. Fails with "not an object" when
// the text is not a JSON object (null included).
Result<std::map<std::string, std::string>> raw_members(std::string_view object_text);

// `raw` re-indented with two spaces per level, as a value that starts at nesting `level`:
// a line break and indentation before every member and element, "[]" and "{}" kept compact,
// one space after ":". Strings are copied as written, except that "<", ">" and "&" become
// \u003c, \u003e, \u0026 and U+2028/U+2029 become \u2028/\u2029 (safe to embed in HTML).
std::string indent(std::string_view raw, int level = 0);

// A JSON object written from raw member values: keys in ascending byte order, two-space
// indentation, values re-indented; no final line break.
std::string write_object(const std::map<std::string, std::string>& members, int level = 0);

// `text` without the white space between tokens; strings and numbers stay as written.
// Fails with the parser's error when `text` is not valid JSON.
Result<std::string> compact(std::string_view text);

// A JSON string literal for `s` with the same HTML-safe escaping; \b \f \n \r \t for those
// controls, \u00XX for the others, and \ufffd in place of bytes that are not valid UTF-8.
std::string quote_string(std::string_view s);

// A JSON number for a double: the shortest text that reads back to the same value, in
// plain decimal unless the magnitude is below 1e-6 or at least 1e21 (then "1e-7", "1e+21").
std::string format_float(double v);

}  // namespace plim::jsonx
