// Reading an image's format and dimensions without decoding its pixels.
#pragma once

#include <string_view>

#include "base/error.h"

namespace plim::photo {

enum class Format { kJPEG, kPNG };

struct Header {
  Format format = Format::kJPEG;
  int width = 0;
  int height = 0;
  bool operator==(const Header&) const = default;
};

// The format and stored size of a JPEG or PNG image. JPEG: the markers are walked from the
// start-of-image marker to the first frame header (baseline, extended, progressive or
// arithmetic-coded); PNG: the signature and a well-formed IHDR chunk with a valid CRC.
// Only the given bytes are read; nothing is allocated.
// Errors: "unknown image format" (neither signature), "invalid JPEG header: <why>",
// "unsupported JPEG process" (lossless or hierarchical), "unsupported JPEG precision" (not
// 8-bit), "unsupported JPEG components" (not 1, 3 or 4), "invalid PNG header: <why>".
Result<Header> ReadHeader(std::string_view bytes);

}  // namespace plim::photo
