// Feeds arbitrary templates to the scans of authoring markup. Every region, binding and
// block must lie inside the text with its parts in order, and removing a region's snip
// attribute must leave text in which the same element opens no region (unless the
// attribute is glued to a following "="). The pre-check that lets the scans skip a template
// agrees with a plain case-insensitive search.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sitescan/markup.h"
#include "sitescan/media_bindings.h"
#include "sitescan/multisnips.h"
#include "sitescan/regions.h"

namespace {

void check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  std::abort();
}

// Whether `word` (lower-case letters) occurs in `text` in any ASCII letter case.
bool plain_mention(std::string_view text, std::string_view word) {
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < word.size() && std::tolower(static_cast<unsigned char>(text[i + k])) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::set<std::string> legacy = {"legacydata"};
  if (auto regions = plim::sitescan::scan_regions("page.html", text, legacy)) {
    size_t last = 0;
    for (const plim::sitescan::Region& r : regions->regions) {
      check(last <= r.attribute_start && r.attribute_start < r.attribute_end &&
            r.attribute_end < r.start && r.start <= r.end && r.end <= text.size());
      check(r.content == text.substr(r.start, r.end - r.start));
      last = r.end;
    }
    // An attribute glued to an "=" that starts the next attribute's name cannot be removed
    // without changing how that "=" reads; such tags are left out of the property.
    const plim::sitescan::Region* first =
        regions->regions.empty() ? nullptr : &regions->regions.front();
    if (first && first->attribute_end < text.size() && text[first->attribute_end] != '=') {
      const plim::sitescan::Region& r = *first;
      std::string stripped(text.substr(0, r.attribute_start));
      stripped += plim::sitescan::without_span(text.substr(r.attribute_start), 0,
                                               r.attribute_end - r.attribute_start);
      if (auto again = plim::sitescan::scan_regions("page.html", stripped, legacy)) {
        check(again->regions.size() + 1 == regions->regions.size());
      }
    }
  }
  if (auto bindings = plim::sitescan::scan_media_bindings("page.html", text)) {
    for (const auto& b : *bindings)
      check(b.start < b.end && b.end <= text.size() && (b.tag == "img" || b.tag == "video"));
  }
  for (auto scan : {plim::sitescan::author_multisnips, plim::sitescan::multisnip_blocks}) {
    if (auto blocks = scan("page.html", text)) {
      for (const auto& b : *blocks) {
        check(b.start < b.body_start && b.body_start <= b.body_end && b.body_end < b.end &&
              b.end <= text.size());
      }
    }
  }
  auto [from, to] = plim::sitescan::attribute_span(text, "snip");
  check((from == -1 && to == -1) ||
        (0 < from && from < to && static_cast<size_t>(to) <= text.size()));
  // The pre-check that lets the scans skip a template agrees with a plain search: it sees
  // the word wherever it is written, and without the word or any "&#" it sees nothing.
  for (std::string_view word : {"snip", "plim", "multisnip"}) {
    bool mentioned = plain_mention(text, word);
    bool may = plim::sitescan::markup::may_mention(text, word);
    if (mentioned) check(may);
    if (text.find("&#") == std::string_view::npos) check(may == mentioned);
  }
  return 0;
}
