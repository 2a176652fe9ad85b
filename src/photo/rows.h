// Row conversion for the encoders (internal to the photo module).
#pragma once

#include <cstdint>

#include "photo/image.h"

namespace plim::photo {

// Writes row y of `v` to dst in `out` format: kGray, kGrayAlpha, kRGB or kRGBA (straight
// alpha). Formats without alpha take the colour premultiplied (composited on black), grey
// takes the first channel of a grey source; kRGBA from premultiplied pixels divides the
// alpha back out.
void fill_row(const View& v, int y, PixelFormat out, uint8_t* dst);

// True when the view has no alpha channel or every pixel's alpha is 255.
bool opaque(const View& v);

}  // namespace plim::photo
