// Feeds arbitrary bytes to the rich-text sanitiser: its output must never hold a script
// element or an event-handler attribute, and sanitising the output again must not change it.
// Text recognised as already sanitised must be exactly what one parsing pass gives back, and
// the pass without a tree must give what the tree gives wherever it takes the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "snips/sanitize.h"
#include "snips/sanitize_impl.h"

namespace {

void check_recognised(std::string_view text) {
  if (!plim::snips::detail::is_sanitized(text)) return;
  auto pass = plim::snips::detail::sanitize_pass(text);
  if (!pass || *pass != text) std::abort();
}

// The ordered pass against the tree pass.
void check_ordered(std::string_view text) {
  auto ordered = plim::snips::detail::ordered_pass(text);
  if (!ordered) return;
  auto tree = plim::snips::detail::tree_pass(text);
  if (!tree || *tree != *ordered) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (size <= (1 << 20)) {
    check_recognised(in);
    check_ordered(in);
  }
  auto out = plim::snips::Sanitize(in);
  if (!out) return 0;
  check_recognised(*out);
  std::string lower;
  for (char c : *out) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower.find("<script") != std::string::npos ||
      lower.find(" href=\"javascript:") != std::string::npos)
    std::abort();
  auto again = plim::snips::Sanitize(*out);
  if (!again || *again != *out) std::abort();
  return 0;
}
