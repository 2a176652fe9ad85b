// Multisnip scans of template text: the seed cards a developer wrote, the generated loops
// that replaced them, and the check of a generated card with the fields it defines.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "tmpl/compiler.h"

namespace plim::sitescan {

// What the generated card of one multisnip defines.
struct MultiDefinition {
  std::map<std::string, bool> fields;  // field -> rich text (photo fields are false)
  std::map<std::string, bool> photos;  // photo field names
  bool operator==(const MultiDefinition&) const = default;
};

// The seed cards (elements with a multisnip attribute) of a template, in document order.
// Errors begin with the file path.
Result<std::vector<tmpl::MultiBlock>> author_multisnips(std::string_view file,
                                                        std::string_view text);

// The generated loops "{#multisnip NAME}" ... "{/multisnip}" of a template.
Result<std::vector<tmpl::MultiBlock>> multisnip_blocks(std::string_view file,
                                                       std::string_view text);

// Checks a generated card (a loop body) and lists its fields. The card is parsed as an HTML
// fragment in a div: one root element; text fields "{snip.NAME}" filling a whole h1-h6, p,
// span, div, section, article, blockquote or li (rich in div, section and article); photo
// fields img src="{snip.NAME.src}" with matching alt, data-snip-photo and data-photo-id;
// no field directive anywhere else; 1 to 30 fields, not all photos. Errors are the plain
// messages ("multisnip requires one root element", "duplicate multisnip field", ...).
Result<MultiDefinition> card_definition(std::string_view card);

}  // namespace plim::sitescan
