/*
 * Adapts zlib to the stream interfaces. GzipWriter hands each write to deflate and drains the
 * output through one 256 KiB buffer into the wrapped writer; close finishes the single member with
 * its trailer. GzipReader pulls compressed bytes into its own buffer with fill, checks the gzip
 * magic at the start of each member and resets inflate for each one. Its read returns only when
 * decompressed bytes are ready, or 0 once the input ends cleanly between members.
 */
#include "release/gzip.h"

#include <algorithm>
#include <climits>

namespace plim::release {
namespace {

constexpr size_t kBufferSize = 256 * 1024;
// Adding 16 to the window bits makes zlib write and expect a gzip header and trailer instead of a
// zlib one.
constexpr int kGzipWindow = 15 + 16;  // zlib: 32 KiB window, gzip wrapper

}  // namespace

GzipWriter::GzipWriter(stream::Writer& out) : out_(out), buf_(kBufferSize) {
  ready_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8,
                        Z_DEFAULT_STRATEGY) == Z_OK;
}

GzipWriter::~GzipWriter() {
  if (ready_) deflateEnd(&z_);
}

Status GzipWriter::pump(int flush) {
  for (;;) {
    z_.next_out = buf_.data();
    z_.avail_out = static_cast<uInt>(buf_.size());
    int rc = deflate(&z_, flush);
    if (rc == Z_STREAM_ERROR) return fail("gzip: compression failed");
    size_t produced = buf_.size() - z_.avail_out;
    if (produced > 0) {
      auto st = out_.write(std::string_view(reinterpret_cast<const char*>(buf_.data()), produced));
      if (!st) return st;
    }
    // For ordinary writes, the loop stops once all input is consumed and deflate left output room,
    // so nothing is pending. For Z_FINISH it stops only at Z_STREAM_END, after the trailer has
    // been written.
    if (flush == Z_FINISH ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) {
      return {};
    }
  }
}

Status GzipWriter::write(std::string_view bytes) {
  if (!ready_) return fail("gzip: compressor unavailable");
  if (closed_) return fail("gzip: write after close");
  while (!bytes.empty()) {
    // avail_in is a uInt, so a larger input is fed in chunks of at most UINT_MAX bytes.
    size_t n = std::min<size_t>(bytes.size(), UINT_MAX);
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z_.avail_in = static_cast<uInt>(n);
    if (auto st = pump(Z_NO_FLUSH); !st) return st;
    bytes.remove_prefix(n);
  }
  return {};
}

Status GzipWriter::close() {
  if (!ready_) return fail("gzip: compressor unavailable");
  // A second close returns success without writing anything again.
  if (closed_) return {};
  closed_ = true;
  z_.next_in = nullptr;
  z_.avail_in = 0;
  return pump(Z_FINISH);
}

GzipReader::GzipReader(stream::Reader& in) : in_(in), buf_(kBufferSize) {
  ready_ = inflateInit2(&z_, kGzipWindow) == Z_OK;
}

GzipReader::~GzipReader() {
  if (ready_) inflateEnd(&z_);
}

// Reads more compressed input when none is left; false at the end of the input.
Result<bool> GzipReader::fill() {
  if (z_.avail_in > 0) return true;
  if (input_ended_) return false;
  auto n = in_.read(std::span(reinterpret_cast<char*>(buf_.data()), buf_.size()));
  if (!n) return fail(n.error());
  if (*n == 0) {
    input_ended_ = true;
    return false;
  }
  z_.next_in = buf_.data();
  z_.avail_in = static_cast<uInt>(*n);
  return true;
}

Result<size_t> GzipReader::read(std::span<char> out) {
  if (!ready_) return fail("gzip: decompressor unavailable");
  // Once the last member has ended, every later read returns 0 without touching the input.
  if (out.empty() || finished_) return 0;
  for (;;) {
    auto more = fill();
    if (!more) return fail(more.error());
    if (!in_member_) {
      if (!*more) {
        // Clean end between members; a stream must hold at least one member.
        finished_ = true;
        if (!saw_member_) return fail("gzip: invalid header");
        return 0;
      }
      // The next member must begin with the gzip magic; inflate would otherwise take a
      // zlib stream here too.
      if (z_.next_in[0] != 0x1f) return fail("gzip: invalid header");
      // The second magic byte is checked here only when it is already buffered.
      if (z_.avail_in >= 2 && z_.next_in[1] != 0x8b) return fail("gzip: invalid header");
      // Resetting clears the previous member's state, so each member's header, CRC-32 and length
      // are checked on their own.
      if (inflateReset(&z_) != Z_OK) return fail("gzip: invalid header");
      in_member_ = true;
      saw_member_ = true;
    } else if (!*more) {
      return fail("unexpected EOF");
    }
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = static_cast<uInt>(std::min<size_t>(out.size(), UINT_MAX));
    int rc = inflate(&z_, Z_NO_FLUSH);
    size_t produced = static_cast<size_t>(reinterpret_cast<char*>(z_.next_out) - out.data());
    switch (rc) {
      case Z_STREAM_END:
        in_member_ = false;
        break;
      case Z_OK:
      // Z_BUF_ERROR means no progress was possible with the current input, so the loop goes back
      // to fill for more.
      case Z_BUF_ERROR:
        break;
      case Z_DATA_ERROR:
        // zlib's message text is the only sign of which check failed, so it is searched for
        // "check" and "header" to pick the error.
        if (z_.msg != nullptr && std::string_view(z_.msg).find("check") != std::string_view::npos) {
          return fail("gzip: invalid checksum");
        }
        if (z_.msg != nullptr &&
            std::string_view(z_.msg).find("header") != std::string_view::npos) {
          return fail("gzip: invalid header");
        }
        return fail("gzip: corrupt data");
      default:
        return fail("gzip: corrupt data");
    }
    // A call can end a member or use up input without producing output, so the loop continues; 0
    // comes back only from the clean-end branch above.
    if (produced > 0) return produced;
  }
}

}  // namespace plim::release
