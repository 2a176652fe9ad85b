// Feeds arbitrary bytes to the content-file decoder. A document that decodes and passes the
// index check must encode to bytes that decode to the same encoding (the canonical form is
// a fixed point).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "snips/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto d = plim::snips::Decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!d || !d->index) return 0;
  std::string bytes = d->store.Bytes();
  auto again = plim::snips::Decode(bytes);
  if (!again || !again->index || again->store.Bytes() != bytes) std::abort();
  return 0;
}
