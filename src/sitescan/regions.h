// Snip regions: elements a developer tagged with a `snip` attribute, found by scanning a
// template, and the scope (page route or shared) a template's snips belong to.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace plim::sitescan {

// One tagged element.
struct Region {
  size_t start = 0;            // first byte after the element's start tag
  size_t end = 0;              // the "<" of the matching end tag
  size_t attribute_start = 0;  // the snip attribute's span, white space in front included
  size_t attribute_end = 0;    // just after the attribute (and its value)
  std::string label;           // the attribute's value, character references decoded
  std::string content;         // text[start, end)
  std::string id;              // the ID when the trimmed content is one rich-snip directive
};

struct RegionScan {
  std::vector<Region> regions;
  // Media-snip IDs of the file's bindings, then rich-snip directive IDs in document order
  // (duplicates kept).
  std::vector<std::string> referenced;
};

// The region scan of one template. `legacy` holds names of legacy data objects: a
// "{snip NAME}" naming one of them is not a rich snip. Errors of the scan itself are source
// errors of `file`; errors of the media binding and multisnip scans are returned as they are.
Result<RegionScan> scan_regions(std::string_view file, std::string_view text,
                                const std::set<std::string>& legacy);

// The span of attribute `name` (any case) in a raw start tag, white space in front
// included, so that removing it leaves the tag well formed; {-1, -1} when absent.
std::pair<int, int> attribute_span(std::string_view raw_tag, std::string_view name);

// `tag` without the attribute span [from, to) (offsets in `tag`). When what follows the span
// would otherwise join what stands before it (`<p snip="a"id="x">`), a space takes the
// span's place, so the element keeps its name and attributes.
std::string without_span(std::string_view tag, size_t from, size_t to);

// The scope of a template path relative to site/: "" (shared) for layouts and for paths
// with an element beginning with "_", otherwise the file's page route.
std::string snip_scope(std::string_view path);

// The rich-snip directives "{ snip ID }" (ID ten ASCII letters or digits) of `text` whose ID
// is not in `legacy`, in order: offset, length and ID of each.
struct SnipDirective {
  size_t offset = 0;
  size_t length = 0;
  std::string id;
};
std::vector<SnipDirective> rich_directives(std::string_view text,
                                           const std::set<std::string>& legacy);

}  // namespace plim::sitescan
