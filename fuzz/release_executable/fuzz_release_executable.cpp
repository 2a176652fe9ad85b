// Feeds arbitrary bytes to the format check of a downloaded executable, as the head of the
// file, for every platform. A head that matches is an ELF or Mach-O header of that platform.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "selfupdate/executable_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view head(reinterpret_cast<const char*>(data), size);
  head = head.substr(0, plim::selfupdate::kFormatHeadBytes);
  for (std::string_view os : {"linux", "darwin", "windows"}) {
    for (std::string_view arch : {"amd64", "arm64", "386"}) {
      if (!plim::selfupdate::executable_for(head, os, arch)) continue;
      if (arch == "386" || os == "windows") std::abort();
      bool elf = head.starts_with(
          "\x7f"
          "ELF");
      bool macho = head.starts_with("\xcf\xfa\xed\xfe");
      if (os == "linux" ? !elf : !macho) std::abort();
    }
  }
  return 0;
}
