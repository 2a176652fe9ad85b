// Internal to the rich-text sanitiser: the start tags it writes, and the check that lets
// already sanitised text skip tree construction.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plim::snips::detail {

struct AttrView {
  std::string_view name;
  std::string_view value;  // decoded
};

// Whether the sanitiser keeps elements named `name` (lower case).
bool kept(std::string_view name);

// Appends the start tag the sanitiser writes for a kept element with these attributes (its
// own, in source order): class, the text-align style of blocks, and a link's title, safe
// href and target="_blank" with its rel.
void open_tag(std::string& out, std::string_view name, std::span<const AttrView> attrs);

// One sanitising pass: the ordered pass when it takes the input, else the tree pass. Sanitize
// repeats it until the text is stable.
Result<std::string> sanitize_pass(std::string_view html);

// One sanitising pass through the full parser: build the fragment's tree, then write back
// what is kept. Errors are the parser's (nesting, size, complexity).
Result<std::string> tree_pass(std::string_view html);

// One sanitising pass without a tree, for input whose tree tree construction builds in token
// order (see sanitize_ordered.cpp for what it takes). Gives exactly what tree_pass gives, or
// nothing when the input holds markup it does not follow. Linear in the input.
std::optional<std::string> ordered_pass(std::string_view html);

// Whether every character of `s` reaches the tree as it is: valid UTF-8 without the controls
// (other than tab, line feed and form feed) and noncharacters that tree construction replaces
// or drops.
bool plain_characters(std::string_view s);

// True only when `html` is exactly what one sanitising pass writes for it: kept elements in
// their written form, properly nested in an order that tree construction keeps as it is,
// text escaped as written, nothing else. Then sanitising gives `html` back unchanged. False
// says nothing: the text may still be stable. Linear in the input.
bool is_sanitized(std::string_view html);

}  // namespace plim::snips::detail
