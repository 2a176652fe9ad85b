// Copies Gumbo's output into a Tree. Internal to the html module (parse.cpp).
#pragma once
#include <gumbo.h>

#include <string_view>

#include "html/tree.h"

namespace plim::html::detail {

// Appends copies of the children of `from` (an element or the document) under `to`, without
// recursion.
void convert_children(const GumboNode& from, Tree& tree, NodeId to);

// Fills the root of `tree` from Gumbo's document node: the doctype in its source position
// among the leading comments, then the other children. `html` is the parsed input.
void convert_document(const GumboNode& document, std::string_view html, Tree& tree);

}  // namespace plim::html::detail
