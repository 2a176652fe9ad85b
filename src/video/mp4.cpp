/*
 * Accepts an MP4 only in a fast-start, non-fragmented layout and returns its metadata, named by
 * its SHA-256. Inspect walks the top-level boxes, then reads the whole movie box into a
 * WindowReader so that the track boxes are parsed from memory at their file offsets. It passes
 * each trak to checkTrack with one shared Tracks value and hashes the file last, so the digest is
 * computed only for files that pass.
 */
#include "video/mp4.h"

#include <algorithm>

#include "base/encoding.h"
#include "video/boxes.h"
#include "video/track.h"

namespace plim::video {
namespace {

constexpr size_t kFileTypeLimit = 1024;
constexpr uint64_t kMaxMovieBytes = 2097152;
constexpr size_t kHashChunk = 262144;

// The ftyp body: at least one compatible brand (offsets 0, 8, 12, ...) is an MP4 brand.
Status check_file_type(std::string_view b) {
  if (b.size() < 8 || b.size() % 4 != 0) return fail("invalid MP4 file type");
  // Offset 4 holds the minor version, so after the major brand at 0 the loop jumps to 8.
  for (size_t at = 0; at < b.size(); at += at == 0 ? 8 : 4) {
    std::string_view brand = b.substr(at, 4);
    if (brand == "mp41" || brand == "mp42" || brand == "avc1" || brand == "iso2" || brand == "isom")
      return {};
  }
  return fail("use an MP4 container");
}

// SHA-256 of exactly `size` bytes, read in bounded chunks.
Result<std::string> digest(const Reader& r, uint64_t size) {
  Sha256 h;
  // The buffer is at most kHashChunk bytes, and smaller for smaller files.
  std::string buf(std::min<uint64_t>(size, kHashChunk), '\0');
  uint64_t done = 0;
  while (done < size) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(size - done, buf.size()));
    auto got = r.read_at(done, std::span<char>(buf.data(), want));
    if (!got) return fail(got.error());
    // A zero-byte read before size bytes are hashed means the data ended early.
    if (*got == 0) return fail("truncated MP4 data");
    h.update(std::string_view(buf.data(), *got));
    done += *got;
  }
  auto d = h.finish();
  return hex_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

}  // namespace

Result<Metadata> Inspect(const Reader& r, int64_t size) {
  if (size < 1 || size > kMaxVideoBytes) return fail("choose an optimized MP4 up to 25 MiB");
  auto top = boxes(r, 0, static_cast<uint64_t>(size));
  if (!top) return fail(top.error());
  int file_types = 0, movies = 0, media = 0;
  Box moov, mdat;
  for (const Box& b : *top) {
    // Padding boxes may appear anywhere; any top-level type other than these four is refused.
    if (b.kind == "free" || b.kind == "skip" || b.kind == "wide") continue;
    if (b.kind == "ftyp") {
      auto body = contents(r, b, kFileTypeLimit);
      if (!body) return fail(body.error());
      if (auto st = check_file_type(*body); !st) return fail(st.error());
      ++file_types;
    } else if (b.kind == "moov") {
      moov = b;
      ++movies;
    } else if (b.kind == "mdat") {
      mdat = b;
      ++media;
    } else {
      return fail("unsupported MP4 layout; export a non-fragmented web MP4");
    }
  }
  // Needs exactly one of each box, with the media data after the movie box and not empty.
  if (file_types != 1 || movies != 1 || media != 1 || mdat.start < moov.end ||
      mdat.body_size() == 0) {
    return fail("export an MP4 with web optimization (fast start) enabled");
  }
  if (moov.body_size() > kMaxMovieBytes) return fail("MP4 metadata exceeds 2 MiB");

  // Every box below is inside the movie box: read it once (at most 2 MiB) and walk it there.
  auto movie_bytes = read_exact(r, moov.start, static_cast<size_t>(moov.end - moov.start));
  if (!movie_bytes) return fail(movie_bytes.error());
  WindowReader movie(r, moov.start, std::move(*movie_bytes));
  auto children = boxes(movie, moov.body, moov.end);
  if (!children) return fail(children.error());
  Tracks found;
  for (const Box& b : *children) {
    if (b.kind == "mvex") return fail("fragmented MP4 is unsupported");
    if (b.kind != "trak") continue;
    if (auto st = checkTrack(movie, b, mdat, found); !st) return fail(st.error());
  }
  if (!found.video) return fail("MP4 needs one H.264 video track");

  auto hex = digest(r, static_cast<uint64_t>(size));
  if (!hex) return fail(hex.error());
  // Width, height and duration come from the tracks that checkTrack accepted.
  return Metadata{*hex + ".mp4", size, found.width, found.height, found.duration};
}

}  // namespace plim::video
