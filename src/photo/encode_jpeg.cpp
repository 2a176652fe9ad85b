// JPEG encoding with libjpeg-turbo. Error handling as in decode_jpeg.cpp: error_exit
// longjmps to the guarded function's setjmp, and all state lives in a JpegWriter owned by
// the caller.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "photo/codec.h"
#include "photo/rows.h"

namespace plim::photo {
namespace {

// Holds all libjpeg state for one compression. The destructor frees the memory destination's
// buffer as well as the compressor, whether compress returned normally or jumped out.
struct JpegWriter {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  unsigned char* out = nullptr;  // malloc'd by libjpeg's memory destination
  unsigned long out_size = 0;

  JpegWriter() = default;
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;
  ~JpegWriter() {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
  }
};

// The message is formatted into the writer before jumping, because EncodeJPEG reads it only after
// compress has returned false.
[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* w = static_cast<JpegWriter*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, w->message);
  std::longjmp(w->jump, 1);
}

// Warnings and trace messages are all dropped; unlike decoding, none is made fatal.
void on_message(j_common_ptr, int) {}

// Guarded: compresses `height` rows that `fill` writes into `row`.
bool compress(JpegWriter* w, const View* v, PixelFormat format, unsigned char* row, int quality) {
  // Armed before any libjpeg call, so an error raised while the compressor is created also lands
  // here.
  if (setjmp(w->jump)) return false;
  w->cinfo.err = jpeg_std_error(&w->err);
  w->err.error_exit = on_error;
  w->err.emit_message = on_message;
  w->cinfo.client_data = w;
  jpeg_create_compress(&w->cinfo);
  // libjpeg allocates and grows w->out itself and sets out_size as it writes.
  jpeg_mem_dest(&w->cinfo, &w->out, &w->out_size);
  w->cinfo.image_width = static_cast<JDIMENSION>(v->width);
  w->cinfo.image_height = static_cast<JDIMENSION>(v->height);
  bool gray = format == PixelFormat::kGray;
  // Any non-grey format is fed as 3 samples per pixel, matching the row buffer of width *
  // channels(format) bytes that EncodeJPEG allocates.
  w->cinfo.input_components = gray ? 1 : 3;
  w->cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  // jpeg_set_defaults depends on in_color_space, so it must come after it; quality is set
  // afterwards because the defaults replace the quantisation tables.
  jpeg_set_defaults(&w->cinfo);
  jpeg_set_quality(&w->cinfo, quality, TRUE);
  w->cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&w->cinfo, TRUE);
  // next_scanline advances by one with each jpeg_write_scanlines call, so rows are filled top to
  // bottom.
  while (w->cinfo.next_scanline < w->cinfo.image_height) {
    fill_row(*v, static_cast<int>(w->cinfo.next_scanline), format, row);
    JSAMPROW r = row;
    jpeg_write_scanlines(&w->cinfo, &r, 1);
  }
  jpeg_finish_compress(&w->cinfo);
  return true;
}

}  // namespace

Result<std::string> EncodeJPEG(const View& v, int quality) {
  if (v.width < 1 || v.height < 1 || v.width > kMaxSide || v.height > kMaxSide) {
    return fail("image dimensions out of range");
  }
  if (quality < 1 || quality > 100) return fail("jpeg: invalid quality");
  // Every non-grey format, alpha or not, is written as three colour channels.
  PixelFormat format = v.format == PixelFormat::kGray ? PixelFormat::kGray : PixelFormat::kRGB;
  std::vector<unsigned char> row(static_cast<size_t>(v.width) * channels(format));
  JpegWriter w;
  if (!compress(&w, &v, format, row.data(), quality))
    return fail(std::string("jpeg: ") + w.message);
  // The bytes are copied into the string; the writer's destructor then frees libjpeg's buffer.
  return std::string(reinterpret_cast<const char*>(w.out), w.out_size);
}

}  // namespace plim::photo
