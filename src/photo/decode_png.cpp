// PNG decoding with libpng.
//
// libpng reports errors through on_png_error, which longjmps to the setjmp of the guarded
// function that made the call. Guarded functions hold no object with a destructor; the
// libpng objects live in a PngReader owned by the caller and are released on every way out.
#include <png.h>

#include <cstring>
#include <vector>

#include "photo/codec.h"
#include "photo/png_errors.h"

namespace plim::photo {
namespace {

// Largest ancillary chunk libpng may allocate, and how many it keeps: the input is at most
// a few MiB, so nothing legitimate comes near either.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
constexpr png_uint_32 kMaxCachedChunks = 1000;

// Compressed image data handed to the inflater per read (libpng's default is 8 KiB). Once
// the rows are complete libpng inflates what it still holds to find the end of the stream,
// so this bounds the work spent on data past the rows: deflate data gives at most about 1032
// times its size, about 4 MiB here. Smaller reads cost measurably on large PNGs that
// compress poorly.
constexpr size_t kImageDataReadBytes = 4096;
// Compressed image data that may follow the last row: the end of the deflate stream and its
// checksum take a few bytes; more is data the image's size has no room for.
constexpr size_t kMaxDataAfterRows = 64;
// The chunk type "IDAT" as libpng reports it: the four bytes read as a big-endian number.
constexpr png_uint_32 kIDAT = 0x49444154;

struct PngReader {
  std::string_view data;
  size_t pos = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngMessage message;
  png_uint_32 height = 0;  // rows of the image, known once the header chunk was read
  PngReadStats stats;

  PngReader() = default;
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  ~PngReader() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

// Whether libpng has every row of the image (all interlace passes).
bool rows_complete(png_structp png, const PngReader& r) {
  return r.height > 0 &&
         (png_get_current_pass_number(png) >= 7 || png_get_current_row_number(png) >= r.height);
}

void on_read(png_structp png, png_bytep out, size_t n) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  if (n > r->data.size() - r->pos) png_error(png, "unexpected end of data");
  if (png_get_io_chunk_type(png) == kIDAT &&
      (png_get_io_state(png) & PNG_IO_MASK_LOC) == PNG_IO_CHUNK_DATA) {
    if (rows_complete(png, *r)) {
      if (r->stats.after_rows + n > kMaxDataAfterRows) png_error(png, "too much image data");
      r->stats.after_rows += n;
    }
    r->stats.image_data += n;
  }
  std::memcpy(out, r->data.data() + r->pos, n);
  r->pos += n;
}

// Guarded: reads the chunks before the image data and sets the transforms that give 8-bit
// grey, grey and alpha, RGB or RGBA rows.
bool read_info(PngReader* r) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_set_read_fn(r->png, r, on_read);
  png_set_user_limits(r->png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(r->png, kMaxChunkBytes);
  png_set_chunk_cache_max(r->png, kMaxCachedChunks);
  png_set_compression_buffer_size(r->png, kImageDataReadBytes);
  png_read_info(r->png, r->info);
  png_set_expand(r->png);
  png_set_scale_16(r->png);
  png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  return true;
}

// Guarded: reads every row (all interlace passes) and the chunks up to IEND.
bool read_rows(PngReader* r, png_bytepp rows) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_read_image(r->png, rows);
  png_read_end(r->png, nullptr);
  return true;
}

Error png_failure(const PngReader& r) { return Error(r.message.error()); }

}  // namespace

Result<Image> DecodePNG(std::string_view bytes, const Header& h) {
  return DecodePNG(bytes, h, nullptr);
}

Result<Image> DecodePNG(std::string_view bytes, const Header& h, PngReadStats* stats) {
  if (h.format != Format::kPNG) return fail("png: not a PNG header");
  if (h.width < 1 || h.height < 1 || h.width > kMaxSide || h.height > kMaxSide ||
      static_cast<int64_t>(h.width) * h.height > kMaxPixels) {
    return fail("image dimensions out of range");
  }
  PngReader r;
  r.data = bytes;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.message, on_png_error, on_png_warning);
  if (r.png == nullptr) return fail("png: cannot create decoder");
  r.info = png_create_info_struct(r.png);
  if (r.info == nullptr) return fail("png: cannot create decoder");
  if (!read_info(&r)) return fail(png_failure(r));
  if (static_cast<int>(png_get_image_width(r.png, r.info)) != h.width ||
      static_cast<int>(png_get_image_height(r.png, r.info)) != h.height) {
    return fail("png: image size differs from the header");
  }
  if (png_get_bit_depth(r.png, r.info) != 8) return fail("png: unexpected sample depth");
  PixelFormat format = PixelFormat::kRGB;
  switch (png_get_channels(r.png, r.info)) {
    case 1:
      format = PixelFormat::kGray;
      break;
    case 2:
      format = PixelFormat::kGrayAlpha;
      break;
    case 3:
      format = PixelFormat::kRGB;
      break;
    case 4:
      format = PixelFormat::kRGBA;
      break;
    default:
      return fail("png: unexpected channel count");
  }
  auto img = Image::make(h.width, h.height, format);
  if (!img) return fail(img.error());
  if (png_get_rowbytes(r.png, r.info) != img->stride()) return fail("png: unexpected row size");
  std::vector<png_bytep> rows(static_cast<size_t>(h.height));
  for (int y = 0; y < h.height; ++y) rows[y] = img->row(y);
  r.height = static_cast<png_uint_32>(h.height);
  const bool read = read_rows(&r, rows.data());
  if (stats != nullptr) *stats = r.stats;
  if (!read) return fail(png_failure(r));
  return img;
}

Result<Image> Decode(std::string_view bytes, const Header& h) {
  return h.format == Format::kPNG ? DecodePNG(bytes, h) : DecodeJPEG(bytes, h);
}

}  // namespace plim::photo
