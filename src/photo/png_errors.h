// libpng's error and warning callbacks, shared by the PNG decoder and encoder.
//
// The error pointer handed to png_create_read_struct / png_create_write_struct is a
// PngMessage. on_png_error copies libpng's message there and longjmps to the setjmp of the
// guarded function that made the libpng call; warnings are dropped.
#pragma once

#include <png.h>

#include <string>

namespace plim::photo {

struct PngMessage {
  char text[128] = {};
  // "png: <libpng's message>"
  [[nodiscard]] std::string error() const { return std::string("png: ") + text; }
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp msg);
void on_png_warning(png_structp png, png_const_charp msg);

}  // namespace plim::photo
