// Feeds arbitrary bytes to the SHA256SUMS reader, as the update does with the first 8192
// bytes of the file. A checksum that is found is 64 lower-case hexadecimal characters that
// stand in the text before the asset's name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "selfupdate/release_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, plim::selfupdate::kChecksumsLimit);
  auto found = plim::selfupdate::listed_checksum(text, "plim-linux-amd64");
  if (!found) {
    const std::string& m = found.error().message();
    if (m != "invalid release checksum" && m != "release does not include this platform") {
      std::abort();
    }
    return 0;
  }
  if (found->size() != 64) std::abort();
  for (char c : *found) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
  }
  size_t at = text.find(*found);
  if (at == std::string_view::npos ||
      text.find("plim-linux-amd64", at + 64) == std::string_view::npos) {
    std::abort();
  }
  return 0;
}
