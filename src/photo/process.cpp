/*
 * Process checks an upload's byte and text limits, reads the header and checks pixel limits before
 * decoding, decodes, turns JPEGs upright, shrinks with downsample when a side exceeds
 * kMaxOutputSide, and re-encodes in the input's format. The file name is the SHA-256 of the
 * encoded bytes plus the extension. CheckBytes works backwards from a stored record: file name,
 * size, hash, header, then format and dimensions.
 */
#include "photo/process.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/encoding.h"
#include "base/text.h"
#include "photo/codec.h"
#include "photo/header.h"
#include "photo/orientation.h"
#include "photo/resize.h"

namespace plim::photo {
namespace {

bool within_pixel_limits(const Header& h) {
  // The pixel product is taken in 64 bits so two large sides cannot overflow int.
  return h.width >= 1 && h.height >= 1 && h.width <= kMaxSide && h.height <= kMaxSide &&
         static_cast<int64_t>(h.width) * h.height <= kMaxPixels;
}

// The size that fits within kMaxOutputSide on the longer side, keeping the aspect ratio
// (integer division, at least one pixel).
std::pair<int, int> fitted(int w, int h) {
  // Example: 4000x3000 gives {2048, 3000*2048/4000 = 1536}.
  if (w <= kMaxOutputSide && h <= kMaxOutputSide) return {w, h};
  if (h > w)
    return {std::max(1, static_cast<int>(int64_t{w} * kMaxOutputSide / h)), kMaxOutputSide};
  return {kMaxOutputSide, std::max(1, static_cast<int>(int64_t{h} * kMaxOutputSide / w))};
}

}  // namespace

Result<Processed> Process(std::string_view bytes, std::string_view name, std::string_view alt) {
  if (bytes.size() > kMaxPhotoBytes || name.size() > kMaxNameBytes || alt.size() > kMaxAltBytes ||
      !valid_utf8(std::string(name) + std::string(alt))) {
    return fail("photo or description exceeds limits");
  }
  auto header = ReadHeader(bytes);
  // ReadHeader's own error is replaced by this fixed message.
  if (!header) return fail("choose a JPEG or PNG photo");
  // Checked before decoding, so an oversized image is never decoded.
  if (!within_pixel_limits(*header)) return fail("photo exceeds 20 megapixels");
  auto decoded = Decode(bytes, *header);
  if (!decoded) return fail("photo could not be decoded");

  const bool jpeg = header->format == Format::kJPEG;
  // PNGs are never turned; only JPEG bytes are searched for an orientation.
  int rotation = jpeg ? jpegOrientation(bytes) : 1;
  // The returned View points into *decoded's pixels, so it stays valid while decoded lives.
  View upright = rotation >= 2 ? Oriented(*decoded, rotation).view() : decoded->view();

  auto [w, h] = fitted(upright.width, upright.height);
  std::optional<Image> shrunk;
  if (w != upright.width || h != upright.height) {
    auto small = downsample(upright, w, h);
    if (!small) return fail(small.error());
    shrunk = std::move(*small);
  }
  // out points either into shrunk or into decoded, both alive until the end of the function.
  const View out = shrunk ? shrunk->view() : upright;
  auto encoded = jpeg ? EncodeJPEG(out, kJPEGQuality) : EncodePNG(out);
  if (!encoded) return fail(encoded.error());
  if (encoded->size() > kMaxPhotoBytes) return fail("processed photo exceeds 8 MiB");

  Processed p;
  // The name depends only on the encoded bytes, so identical output always gets the same File.
  p.photo.File = sha256_hex(*encoded) + (jpeg ? ".jpg" : ".png");
  p.photo.Name = std::string(name);
  p.photo.Alt = std::string(alt);
  // The recorded size is the size after turning and shrinking.
  p.photo.Width = out.width;
  p.photo.Height = out.height;
  p.bytes = std::move(*encoded);
  return p;
}

Status CheckBytes(const Photo& photo, std::string_view bytes) {
  if (!valid_photo_file(photo.File)) return fail("invalid photo filename");
  if (bytes.size() > kMaxPhotoBytes) return fail("photo exceeds 8 MiB");
  // valid_photo_file has already guaranteed 64 hex digits before the extension.
  if (sha256_hex(bytes) != std::string_view(photo.File).substr(0, 64))
    return fail("photo checksum mismatch");
  auto header = ReadHeader(bytes);
  if (!header) return fail(header.error());
  // The extension alone decides which format the header must show.
  bool png_file = has_suffix(photo.File, ".png");
  bool format_ok = header->format == (png_file ? Format::kPNG : Format::kJPEG);
  if (!format_ok || header->width != photo.Width || header->height != photo.Height) {
    return fail("photo metadata mismatch");
  }
  return {};
}

}  // namespace plim::photo
