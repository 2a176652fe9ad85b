/*
 * Serves a whole body or byte ranges of it from memory or a file. serve_content sets
 * Last-Modified, runs check_preconditions for the Range header to use, picks a Content-Type, and
 * chooses a 200, a single-range 206 or a multipart/byteranges 206. It then streams bytes through
 * copy_range in chunks of at most 64 KiB.
 */
#include "httpd/serve_content.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/encoding.h"
#include "httpd/preconditions.h"
#include "httpd/ranges.h"
#include "httpd/request.h"
#include "httpd/response.h"
#include "httpd/sniff.h"

namespace plim::httpd {

namespace {

constexpr size_t kChunk = 64 * 1024;

// Sends `length` bytes from `offset`; false once reading or writing failed.
bool copy_range(ResponseWriter& w, const Content& c, uint64_t offset, uint64_t length,
                std::vector<char>& buf) {
  // A short read just loops; a read of 0 before length is used up ends the copy with false, as
  // does any failed write.
  while (length > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(length, buf.size()));
    auto n = c.read_at(offset, std::span(buf.data(), want));
    if (!n || *n == 0) return false;
    if (!w.write(std::string_view(buf.data(), *n))) return false;
    offset += *n;
    length -= *n;
  }
  return true;
}

void serve_error(ResponseWriter& w, std::string_view text, int status) {
  // These fields describe the content, not the error text that replaces it.
  for (auto name : {"Cache-Control", "Content-Encoding", "ETag", "Last-Modified"}) {
    w.headers().remove(name);
  }
  http_error(w, text, status);
}

}  // namespace

Result<size_t> MemoryContent::read_at(uint64_t offset, std::span<char> out) const {
  if (offset >= bytes_.size()) return size_t{0};
  size_t n = std::min<size_t>(out.size(), bytes_.size() - static_cast<size_t>(offset));
  std::memcpy(out.data(), bytes_.data() + offset, n);
  return n;
}

Result<size_t> FileContent::read_at(uint64_t offset, std::span<char> out) const {
  if (offset >= size_) return size_t{0};
  size_t want = static_cast<size_t>(std::min<uint64_t>(out.size(), size_ - offset));
  for (;;) {
    ssize_t n = ::pread(fd_, out.data(), want, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    // A pread interrupted by a signal is retried; any other errno becomes an error.
    if (errno != EINTR) return std::unexpected(Error::from_errno(errno, "read"));
  }
}

void serve_content(const Request& r, ResponseWriter& w, std::string_view name,
                   std::optional<SysTime> modtime, const Content& content) {
  if (modtime) w.headers().set("Last-Modified", format_http_time(*modtime));
  auto range_header = check_preconditions(r, w, modtime);
  // With no value back, serving stops here; otherwise the value is the Range header to parse.
  if (!range_header) return;

  uint64_t size = content.size();
  std::string ctype(w.headers().get("Content-Type"));
  if (!w.headers().has("Content-Type")) {
    ctype = type_by_extension(name);
    // With no type from the extension, the first kSniffLen bytes, or fewer for short content,
    // decide the type.
    if (ctype.empty()) {
      char head[kSniffLen];
      auto n = content.read_at(0, head);
      if (!n) return serve_error(w, "seeker can't seek", 500);
      ctype = detect_content_type(std::string_view(head, *n));
    }
    w.headers().set("Content-Type", ctype);
  }

  auto ranges = parse_range(*range_header, size);
  if (!ranges) {
    // Example: "bytes=0-9" on empty content fails to overlap, but is answered 200 with the empty
    // body.
    if (is(ranges.error(), range_no_overlap_error()) && size == 0) {
      ranges = std::vector<ByteRange>{};  // an empty body is sent whole, whatever was asked
    } else {
      if (is(ranges.error(), range_no_overlap_error())) {
        w.headers().set("Content-Range", "bytes */" + std::to_string(size));
      }
      return serve_error(w, ranges.error().message(), 416);
    }
  }
  uint64_t sum = 0;
  // sum is taken before coalescing, so two ranges 0-99 count 200 against a 100-byte body and fall
  // back to the whole body.
  for (const auto& ra : *ranges) sum += ra.length;
  // Ranges that add up to more than the whole body are a waste at best, and many small ranges
  // cost more in part headers than they save: answer with the whole body instead.
  coalesce_ranges(*ranges);
  if (sum > size || ranges->size() > kMaxRanges) ranges->clear();

  int status = 200;
  uint64_t send_size = size;
  std::string boundary;
  if (ranges->size() == 1) {
    status = 206;
    send_size = ranges->front().length;
    w.headers().set("Content-Range", ranges->front().content_range(size));
  } else if (ranges->size() > 1) {
    // 30 random hex characters make the multipart boundary; failing to get them gives a 500.
    auto b = random_hex(30);
    if (!b) return serve_error(w, b.error().message(), 500);
    boundary = *b;
    status = 206;
    send_size = multipart_ranges_size(*ranges, boundary, ctype, size);
    w.headers().set("Content-Type", "multipart/byteranges; boundary=" + boundary);
  }
  w.headers().set("Accept-Ranges", "bytes");
  if (w.headers().get("Content-Encoding").empty()) {
    w.headers().set("Content-Length", std::to_string(send_size));
  }
  w.write_header(status);
  // HEAD gets the same status and headers, including the length a GET would send, but no body.
  if (r.method == "HEAD") return;

  std::vector<char> buf(
      static_cast<size_t>(std::min<uint64_t>(kChunk, std::max<uint64_t>(send_size, 1))));
  if (ranges->empty()) {
    copy_range(w, content, 0, size, buf);
  } else if (ranges->size() == 1) {
    copy_range(w, content, ranges->front().start, ranges->front().length, buf);
  } else {
    for (size_t i = 0; i < ranges->size(); ++i) {
      const auto& ra = (*ranges)[i];
      if (!w.write(range_part_header(ra, i, boundary, ctype, size))) return;
      if (!copy_range(w, content, ra.start, ra.length, buf)) return;
    }
    (void)w.write(range_closing(boundary));
  }
}

}  // namespace plim::httpd
