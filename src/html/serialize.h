// The HTML fragment serialisation algorithm over a Tree.
//
//   element:  "<" name, then for each attribute " " qualified name "=\"" value "\"" (value
//             escaped in attribute mode), ">"; then, unless it is an HTML void element (area,
//             base, basefont, bgsound, br, col, embed, frame, hr, img, input, keygen, link,
//             meta, param, source, track, wbr), its children and "</" name ">".
//   text:     escaped in text mode, except inside an HTML style, script, xmp, iframe, noembed,
//             noframes or plaintext element, where it is written as it is.
//   comment:  "<!--" data "-->";  doctype: "<!DOCTYPE " name ">".
//
// Text mode escapes & < > and U+00A0 as "&amp;" "&lt;" "&gt;" "&nbsp;"; attribute mode
// escapes & " and U+00A0 as "&amp;" "&quot;" "&nbsp;". Nothing is dropped or validated:
// callers that need other output rules (a sanitiser) walk the tree themselves.
#pragma once
#include <string>
#include <string_view>

#include "html/tree.h"

namespace plim::html {

// The node and its subtree (outer HTML). For a document node: its children.
[[nodiscard]] std::string serialize(const Tree& tree, NodeId id);
// The children of the node (inner HTML); serialize_children(tree, tree.root()) gives back a
// parsed fragment.
[[nodiscard]] std::string serialize_children(const Tree& tree, NodeId id);
void serialize_to(std::string& out, const Tree& tree, NodeId id);

void escape_text_to(std::string& out, std::string_view s);
void escape_attribute_to(std::string& out, std::string_view s);

// True for the HTML void elements listed above.
[[nodiscard]] bool is_void_element(std::string_view name);

}  // namespace plim::html
