/*
 * Copies libpng's error message into the PngMessage error pointer and jumps back; warnings are
 * ignored.
 */
#include "photo/png_errors.h"

#include <cstdio>

namespace plim::photo {

void on_png_error(png_structp png, png_const_charp msg) {
  auto* m = static_cast<PngMessage*>(png_get_error_ptr(png));
  // snprintf truncates long messages to fit the buffer and always terminates it.
  std::snprintf(m->text, sizeof m->text, "%s", msg);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

}  // namespace plim::photo
