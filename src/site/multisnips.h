// Multisnips: owner-managed lists of like items on a page. Finding seed cards and generated
// loops in templates, extracting seed cards, checking generated cards, and the values a
// generated loop renders.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fsafe/root.h"
#include "snips/store.h"
#include "tmpl/compiler.h"

namespace plim::site {

struct Project;

// What the generated card of one multisnip defines.
struct MultiDefinition {
  std::map<std::string, bool> Fields;  // field -> rich text (photo fields are false)
  std::map<std::string, bool> Photos;  // photo field names
};

// The seed cards (elements with a multisnip attribute) of a template, in document order.
// Errors begin with the file path.
Result<std::vector<tmpl::MultiBlock>> authorMultisnips(std::string_view file, std::string_view text);

// The generated loops "{#multisnip NAME}" ... "{/multisnip}" of a template.
Result<std::vector<tmpl::MultiBlock>> multisnipBlocks(std::string_view file, std::string_view text);

// Checks a generated card and lists its fields.
Result<MultiDefinition> definition(std::string_view card);

// Rewrites the seed cards of one template into loops and seeds the items of pages that have
// no list of that name yet; returns the new text. IDs are drawn from `used`.
Result<std::string> extractMultisnips(const fsafe::Root& folder, std::string_view file, std::string_view text,
                                      snips::Store& store, std::set<std::string>& used);

// All multisnips defined by the page templates of a route, and those the rendered page shows.
Result<std::map<std::string, MultiDefinition>> MultisnipDefinitions(const Project& p, std::string_view route);
Result<std::map<std::string, MultiDefinition>> VisibleMultisnips(const Project& p, std::string_view route);

}  // namespace plim::site
