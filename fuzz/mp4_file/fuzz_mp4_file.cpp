// Feeds arbitrary bytes to the MP4 inspector. An accepted file must report facts inside the
// documented ranges, and inspecting the same bytes again must give the same answer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "video/mp4.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  plim::video::BytesReader r(bytes);
  auto m = plim::video::Inspect(r, static_cast<int64_t>(size));
  if (!m) return 0;
  bool sane = m->Size == static_cast<int64_t>(size) && m->File.size() == 68 && m->Width >= 1 &&
              m->Width <= 8192 && m->Height >= 1 && m->Height <= 8192 &&
              std::isfinite(m->Duration) && m->Duration > 0;
  if (!sane) std::abort();
  auto again = plim::video::Inspect(r, static_cast<int64_t>(size));
  if (!again || !(*again == *m)) std::abort();
  return 0;
}
