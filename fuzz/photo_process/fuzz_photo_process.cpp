// Feeds arbitrary bytes to the photo pipeline: header, EXIF orientation, decoding, resizing
// and encoding. Whatever Process accepts must pass CheckBytes and process to itself again
// (a processed photo is a fixed point of its size and format).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "photo/header.h"
#include "photo/orientation.h"
#include "photo/process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  int o = plim::photo::jpegOrientation(bytes);
  if (o < 1 || o > 8) std::abort();
  auto header = plim::photo::ReadHeader(bytes);
  auto p = plim::photo::Process(bytes, "fuzz", "");
  if (!p) return 0;
  if (!header) std::abort();
  if (!plim::photo::CheckBytes(p->photo, p->bytes)) std::abort();
  auto again = plim::photo::Process(p->bytes, "fuzz", "");
  if (!again || again->photo.Width != p->photo.Width || again->photo.Height != p->photo.Height)
    std::abort();
  return 0;
}
