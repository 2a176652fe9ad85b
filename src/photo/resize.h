// Area-average shrinking.
#pragma once

#include "base/error.h"
#include "photo/image.h"

namespace plim::photo {

// Resizes `src` to w x h by area averaging into a new premultiplied RGBA image. Output pixel
// (x, y) averages the source box of columns SW*x/w to SW*(x+1)/w and rows SH*y/h to
// SH*(y+1)/h (integer division, upper bounds exclusive): the 16-bit premultiplied channels
// of the box are summed, each sum divided by the box's pixel count and shifted right by 8.
// Every source pixel is read once. Errors: "invalid downsample size" unless
// 1 <= w <= src.width and 1 <= h <= src.height; allocation errors of Image::make.
Result<Image> downsample(const View& src, int w, int h);

}  // namespace plim::photo
