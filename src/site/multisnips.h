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
#include "site/multisnip_types.h"
#include "snips/store.h"
#include "tmpl/compiler.h"

namespace plim::site {

struct Project;

// The seed cards (elements with a multisnip attribute) of a template, in document order.
// Errors begin with the file path.
Result<std::vector<tmpl::MultiBlock>> authorMultisnips(std::string_view file,
                                                       std::string_view text);

// The generated loops "{#multisnip NAME}" ... "{/multisnip}" of a template.
Result<std::vector<tmpl::MultiBlock>> multisnipBlocks(std::string_view file, std::string_view text);

// Checks a generated card (a loop body) and lists its fields. The card is parsed as an HTML
// fragment in a div: one root element; text fields "{snip.NAME}" filling a whole h1-h6, p,
// span, div, section, article, blockquote or li (rich in div, section and article); photo
// fields img src="{snip.NAME.src}" with matching alt, data-snip-photo and data-photo-id;
// no field directive anywhere else; 1 to 30 fields, not all photos. Errors are the plain
// messages ("multisnip requires one root element", "duplicate multisnip field", ...).
Result<MultiDefinition> definition(std::string_view card);

// Rewrites the seed cards of one template into loops and seeds the items of pages that have
// no list of that name yet; returns the new text. IDs are drawn from `used`.
Result<std::string> extractMultisnips(const fsafe::Root& folder, std::string_view file,
                                      std::string_view text, snips::Store& store,
                                      std::set<std::string>& used);

// The photo fields of one seed card body: every img with a non-empty snip attribute becomes
// a photo field bound to "{snip.NAME.id}", "{snip.NAME.src}" and "{snip.NAME.alt}". Its photo
// is an existing library photo for src="{media.KEY.src}", the local seed photo src imported
// into the library otherwise, and "" for an empty src. Returns the new body and the library
// key of each field. Errors: "duplicate image attribute", "photo fields need a short name",
// "duplicate photo field", "unknown photo in seed", "invalid image field", import errors.
struct MultiPhotos {
  std::string body;
  std::map<std::string, std::string> keys;  // field -> library key or ""
};
Result<MultiPhotos> extractMultiPhotos(const fsafe::Root& folder, std::string_view body,
                                       snips::Store& store, std::set<std::string>& used);

// All multisnips defined by the page templates of a route, and those the rendered page shows.
Result<std::map<std::string, MultiDefinition>> MultisnipDefinitions(const Project& p,
                                                                    std::string_view route);
Result<std::map<std::string, MultiDefinition>> VisibleMultisnips(const Project& p,
                                                                 std::string_view route);

// Builds p.multisnips (the definitions and rows of every page route, with field values
// cleaned once) and registers the loop functions multiRows, multiValue, multiPhoto,
// multiBoundary and multiItemBoundary in p.functions. Called once per load after the pages
// are compiled; errors are those of MultisnipDefinitions.
Status prepareMultisnips(Project& p);

// The image an empty photo field shows: an SVG portrait silhouette as a data URL.
const std::string& placeholderPhoto();

}  // namespace plim::site
