// Feeds arbitrary bytes to the single-address parser. A parsed address must contain "@",
// and a bare address must parse back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mailer/address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto a = plim::mailer::parse_address(text);
  if (a) {
    if (a->address.find('@') == std::string::npos) std::abort();
    if (plim::mailer::is_bare_address(text)) {
      auto again = plim::mailer::parse_address(a->address);
      if (!again || again->address != a->address) std::abort();
    }
  }
  return 0;
}
