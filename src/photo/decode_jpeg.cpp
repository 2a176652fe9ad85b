// JPEG decoding with libjpeg-turbo.
//
// libjpeg reports fatal errors by calling error_exit, which here longjmps back to the
// setjmp of the guarded function that made the call. Guarded functions hold no object with
// a destructor, and all state (including the libjpeg object) lives in a JpegReader owned
// by the caller, whose destructor releases it on every way out.
#include <csetjmp>
#include <cstdio>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "photo/codec.h"

namespace plim::photo {
namespace {

// Progressive and arithmetic-coded files can hold any number of scans, each one a full pass
// over the coefficients; real files have a dozen at most.
constexpr int kMaxScans = 500;
// Memory libjpeg may use for whole-image coefficient buffers (progressive files).
constexpr long kMaxCodecMemory = 512L << 20;

struct JpegReader {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};

  JpegReader() = default;
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;
  ~JpegReader() { jpeg_destroy_decompress(&cinfo); }  // safe on a never-created object (mem null)
};

JpegReader* reader_of(j_common_ptr cinfo) { return static_cast<JpegReader*>(cinfo->client_data); }

[[noreturn]] void on_error(j_common_ptr cinfo) {
  JpegReader* r = reader_of(cinfo);
  (*cinfo->err->format_message)(cinfo, r->message);
  std::longjmp(r->jump, 1);
}

// Warnings that mean the decoder is filling in pixels it could not read.
bool corrupt_data(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      return true;
    default:
      return false;
  }
}

// Trace messages (level >= 0) and harmless warnings are dropped; corrupt data is fatal.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0 && corrupt_data(cinfo->err->msg_code)) on_error(cinfo);
}

void on_progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    cinfo->err->msg_code = JERR_NOTIMPL;
    JpegReader* r = reader_of(cinfo);
    std::snprintf(r->message, sizeof r->message, "too many scans");
    std::longjmp(r->jump, 1);
  }
}

// Guarded: sets up the decompressor over `data` and reads the headers.
bool read_header(JpegReader* r, const unsigned char* data, size_t size) {
  if (setjmp(r->jump)) return false;
  r->cinfo.err = jpeg_std_error(&r->err);
  r->err.error_exit = on_error;
  r->err.emit_message = on_message;
  r->cinfo.client_data = r;
  jpeg_create_decompress(&r->cinfo);
  r->cinfo.mem->max_memory_to_use = kMaxCodecMemory;
  r->progress.progress_monitor = on_progress;
  r->cinfo.progress = &r->progress;
  jpeg_mem_src(&r->cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&r->cinfo, TRUE);
  return true;
}

// Guarded: starts decompression after the caller chose the output colour space.
bool start(JpegReader* r) {
  if (setjmp(r->jump)) return false;
  jpeg_start_decompress(&r->cinfo);
  return true;
}

// Guarded: reads every scanline into rows[y] and finishes the file.
bool read_rows(JpegReader* r, unsigned char* const* rows) {
  if (setjmp(r->jump)) return false;
  while (r->cinfo.output_scanline < r->cinfo.output_height) {
    JSAMPROW row = rows[r->cinfo.output_scanline];
    jpeg_read_scanlines(&r->cinfo, &row, 1);
  }
  jpeg_finish_decompress(&r->cinfo);
  return true;
}

// CMYK as Adobe writes it stores inverted inks (255 = no ink); without the Adobe marker
// the values are taken as plain inks.
void cmyk_to_rgb(const uint8_t* cmyk, uint8_t* rgb, int width, bool inverted) {
  for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int i = 0; i < 3; ++i) {
      unsigned c = inverted ? cmyk[i] : 255u - cmyk[i];
      rgb[i] = static_cast<uint8_t>((c * k + 127) / 255);
    }
  }
}

Error jpeg_error(const JpegReader& r) { return Error(std::string("jpeg: ") + r.message); }

}  // namespace

Result<Image> DecodeJPEG(std::string_view bytes, const Header& h) {
  if (h.format != Format::kJPEG) return fail("jpeg: not a JPEG header");
  if (h.width < 1 || h.height < 1 || h.width > kMaxSide || h.height > kMaxSide ||
      static_cast<int64_t>(h.width) * h.height > kMaxPixels) {
    return fail("image dimensions out of range");
  }
  JpegReader r;
  if (!read_header(&r, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
    return fail(jpeg_error(r));
  if (static_cast<int>(r.cinfo.image_width) != h.width ||
      static_cast<int>(r.cinfo.image_height) != h.height) {
    return fail("jpeg: frame size differs from the header");
  }
  PixelFormat format = PixelFormat::kRGB;
  bool cmyk = false;
  switch (r.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      r.cinfo.out_color_space = JCS_GRAYSCALE;
      format = PixelFormat::kGray;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      r.cinfo.out_color_space = JCS_RGB;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      r.cinfo.out_color_space = JCS_CMYK;
      cmyk = true;
      break;
    default:
      return fail("jpeg: unsupported colour space");
  }
  r.cinfo.dct_method = JDCT_ISLOW;
  auto img = Image::make(h.width, h.height, format);
  if (!img) return fail(img.error());
  if (!start(&r)) return fail(jpeg_error(r));
  if (static_cast<int>(r.cinfo.output_width) != h.width ||
      static_cast<int>(r.cinfo.output_height) != h.height ||
      r.cinfo.output_components != (cmyk ? 4 : channels(format))) {
    return fail("jpeg: unexpected output layout");
  }
  std::vector<unsigned char*> rows(static_cast<size_t>(h.height));
  if (cmyk) {
    // CMYK rows are decoded whole into a side buffer, then converted row by row.
    auto ink_image = Image::make(h.width, h.height, PixelFormat::kRGBA);
    if (!ink_image) return fail(ink_image.error());
    for (int y = 0; y < h.height; ++y) rows[y] = ink_image->row(y);
    if (!read_rows(&r, rows.data())) return fail(jpeg_error(r));
    bool inverted = r.cinfo.saw_Adobe_marker;
    for (int y = 0; y < h.height; ++y)
      cmyk_to_rgb(ink_image->row(y), img->row(y), h.width, inverted);
    return img;
  }
  for (int y = 0; y < h.height; ++y) rows[y] = img->row(y);
  if (!read_rows(&r, rows.data())) return fail(jpeg_error(r));
  return img;
}

}  // namespace plim::photo
