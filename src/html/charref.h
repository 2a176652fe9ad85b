// Character references: the named table and the decoding step shared by the tokenizer and
// unescape(). Internal to the html module.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace plim::html::detail {

struct NamedEntity {
  std::string_view name;   // without "&"; with ";" where the reference has one
  std::string_view value;  // UTF-8
};

// The whole named table, sorted by the bytes of the name.
std::span<const NamedEntity> named_entities();

// Decodes the character reference whose "&" has just been read; `pos` is the index after the
// "&". Appends to `out` either the replacement characters (and moves `pos` past the
// reference) or a literal "&" (leaving `pos` where it was, so the caller reads the following
// characters as ordinary ones). `in_attribute` selects the attribute-value rule for legacy
// names without ";" followed by "=" or an ASCII letter or digit.
void decode_char_ref(std::string_view in, std::size_t& pos, bool in_attribute, std::string& out);

// Appends the UTF-8 encoding of a code point (U+FFFD for surrogates and values past U+10FFFF).
void append_utf8(std::string& out, std::uint32_t cp);

}  // namespace plim::html::detail
