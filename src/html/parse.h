// HTML5 tree construction: whole documents and fragments with a context element, as browsers
// parse them (unbalanced markup repaired, implied elements added, foreign SVG and MathML
// content namespaced). Backed by Gumbo; callers see only the owned Tree of tree.h.
//
// Scripting is treated as disabled: <noscript> content is parsed as markup. Text nodes are
// merged where the tree construction rules append to an existing text node. Both functions may
// run on several threads at once; parse errors are not reported (the tree is always built).
#pragma once
#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "html/tree.h"

namespace plim::html {

// Larger inputs are refused ("html input exceeds 128 MiB").
inline constexpr std::size_t kMaxParseInput = std::size_t{128} << 20;

// Input whose elements would nest deeper than this (as estimated before parsing) is refused
// with "html nesting exceeds 1024 levels": tree construction slows down with depth, and pages
// stay far below it (browsers stop nesting at 512). Input whose tree would grow out of
// proportion to its size (reopened formatting elements) fails with "html input too complex
// to parse".
inline constexpr std::size_t kMaxNesting = 1024;

// Parses `html` as the children of a `context` element (any name; "div" is the usual one;
// case-insensitive) in namespace `context_ns`. The root of the result holds the fragment's
// top-level nodes in order. Fails only for the limits above or a parser failure.
[[nodiscard]] Result<Tree> parse_fragment(std::string_view html, std::string_view context = "div",
                                          Namespace context_ns = Namespace::html);

// Parses a whole document. The root holds the doctype (when there is one), comments outside
// the html element, and the html element with its implied head and body.
[[nodiscard]] Result<Tree> parse_document(std::string_view html);

}  // namespace plim::html
