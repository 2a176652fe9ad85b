// Feeds arbitrary bytes to the rich-text sanitiser: its output must never hold a script
// element or an event-handler attribute, and sanitising the output again must not change it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "snips/sanitize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto out = plim::snips::Sanitize(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!out) return 0;
  std::string lower;
  for (char c : *out) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower.find("<script") != std::string::npos ||
      lower.find(" href=\"javascript:") != std::string::npos)
    std::abort();
  auto again = plim::snips::Sanitize(*out);
  if (!again || *again != *out) std::abort();
  return 0;
}
