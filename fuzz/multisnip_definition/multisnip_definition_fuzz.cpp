// Finds the generated multisnip loops of arbitrary template text and checks each loop body,
// and the whole text, as a card definition. Whatever they accept must stay within the field
// limits and name a wrapper for every field.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sitescan/multisnips.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto check = [](std::string_view card) {
    auto def = plim::sitescan::card_definition(card);
    if (!def) return;
    if (def->fields.empty() || def->fields.size() > 30 || def->photos.size() >= def->fields.size())
      __builtin_trap();
    for (const auto& [name, rich] : def->photos) {
      if (!def->fields.contains(name) || def->fields.at(name)) __builtin_trap();
    }
  };
  check(text);
  auto blocks = plim::sitescan::multisnip_blocks("team.html", text);
  if (!blocks) return 0;
  for (const auto& b : *blocks) {
    if (b.start > b.body_start || b.body_start > b.body_end || b.body_end > b.end ||
        b.end > text.size()) {
      __builtin_trap();
    }
    check(text.substr(b.body_start, b.body_end - b.body_start));
  }
  return 0;
}
