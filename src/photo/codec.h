// Decoding JPEG and PNG bytes into images and encoding views as JPEG or PNG.
//
// The codecs are libjpeg-turbo and libpng. Their error paths (longjmp) stay inside this
// module: every call returns a Result and leaves nothing allocated behind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "photo/header.h"
#include "photo/image.h"

namespace plim::photo {

// Decodes the whole image. `h` must be what ReadHeader gave for `bytes`; the decoder's own
// idea of the size must agree with it, and the size must be within the image limits
// (checked before any pixel memory is allocated). A JPEG gives kGray or kRGB (CMYK and YCCK
// are converted); a PNG gives kGray, kGrayAlpha, kRGB or kRGBA at 8 bits per channel
// (palettes and transparency expanded, 16-bit samples scaled). Data the decoder can only
// guess at (a truncated or corrupt scan, a bad checksum) is an error, not a grey area.
// Errors: "jpeg: <reason>", "png: <reason>", "image dimensions out of range".
//
// A PNG's compressed image data is read only as far as its rows need: once they are
// complete, at most 64 more bytes of image data may follow (the end of the deflate stream
// and its checksum); more fails with "png: too much image data" before it reaches the
// inflater. Only what was read with the last row (at most 4 KiB) is inflated past the rows.
Result<Image> Decode(std::string_view bytes, const Header& h);
Result<Image> DecodeJPEG(std::string_view bytes, const Header& h);
Result<Image> DecodePNG(std::string_view bytes, const Header& h);

// How much compressed image data (IDAT chunk bytes) a PNG decode handed to the inflater.
struct PngReadStats {
  size_t image_data = 0;  // in all
  size_t after_rows = 0;  // once every row was complete
};
// DecodePNG that also reports, into `stats` when not null, what it read, on success and
// failure alike.
Result<Image> DecodePNG(std::string_view bytes, const Header& h, PngReadStats* stats);

// Baseline JPEG at `quality` (1 to 100), 4:2:0, no metadata beyond the JFIF header. Gray
// views give a one-component JPEG, all others YCbCr (colour composited on black).
Result<std::string> EncodeJPEG(const View& v, int quality);

// PNG with the default compression, 8 bits per channel, no ancillary chunks: grey, grey and
// alpha, RGB or RGBA (straight alpha) following the view's format; alpha is dropped when
// every pixel is opaque.
Result<std::string> EncodePNG(const View& v);

}  // namespace plim::photo
