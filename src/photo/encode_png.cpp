// PNG encoding with libpng. Error handling as in decode_png.cpp: on_png_error longjmps to the
// guarded function's setjmp, and all state lives in a PngWriter owned by the caller.
#include <png.h>

#include <string>
#include <vector>

#include "photo/codec.h"
#include "photo/png_errors.h"
#include "photo/rows.h"

namespace plim::photo {
namespace {

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string out;
  PngMessage message;

  PngWriter() = default;
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  ~PngWriter() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
};

// Appends to the output; an allocation failure becomes a libpng error once the exception
// is finished with, so no exception travels through libpng.
void on_write(png_structp png, png_bytep data, size_t n) {
  auto* w = static_cast<PngWriter*>(png_get_io_ptr(png));
  bool ok = true;
  try {
    w->out.append(reinterpret_cast<const char*>(data), n);
  } catch (...) {
    ok = false;
  }
  if (!ok) png_error(png, "out of memory");
}

void on_flush(png_structp) {}

int color_type(PixelFormat f) {
  switch (f) {
    case PixelFormat::kGray:
      return PNG_COLOR_TYPE_GRAY;
    case PixelFormat::kGrayAlpha:
      return PNG_COLOR_TYPE_GRAY_ALPHA;
    case PixelFormat::kRGB:
      return PNG_COLOR_TYPE_RGB;
    default:
      return PNG_COLOR_TYPE_RGB_ALPHA;
  }
}

// Guarded: writes the header, every row and the end chunk.
bool write_png(PngWriter* w, const View* v, PixelFormat format, png_bytep row) {
  if (setjmp(png_jmpbuf(w->png))) return false;
  png_set_write_fn(w->png, w, on_write, on_flush);
  png_set_IHDR(w->png, w->info, static_cast<png_uint_32>(v->width),
               static_cast<png_uint_32>(v->height), 8, color_type(format), PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(w->png, w->info);
  for (int y = 0; y < v->height; ++y) {
    fill_row(*v, y, format, row);
    png_write_row(w->png, row);
  }
  png_write_end(w->png, nullptr);
  return true;
}

// The PNG layout for a view: its own channels, alpha dropped when every pixel is opaque.
PixelFormat png_format(const View& v) {
  bool keep_alpha = !opaque(v);
  switch (v.format) {
    case PixelFormat::kGray:
      return PixelFormat::kGray;
    case PixelFormat::kGrayAlpha:
      return keep_alpha ? PixelFormat::kGrayAlpha : PixelFormat::kGray;
    case PixelFormat::kRGB:
      return PixelFormat::kRGB;
    case PixelFormat::kRGBA:
    case PixelFormat::kRGBAPremul:
      return keep_alpha ? PixelFormat::kRGBA : PixelFormat::kRGB;
  }
  return PixelFormat::kRGBA;
}

}  // namespace

Result<std::string> EncodePNG(const View& v) {
  if (v.width < 1 || v.height < 1 || v.width > kMaxSide || v.height > kMaxSide) {
    return fail("image dimensions out of range");
  }
  PixelFormat format = png_format(v);
  std::vector<png_byte> row(static_cast<size_t>(v.width) * channels(format));
  PngWriter w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w.message, on_png_error, on_png_warning);
  if (w.png == nullptr) return fail("png: cannot create encoder");
  w.info = png_create_info_struct(w.png);
  if (w.info == nullptr) return fail("png: cannot create encoder");
  if (!write_png(&w, &v, format, row.data())) return fail(w.message.error());
  return std::move(w.out);
}

}  // namespace plim::photo
