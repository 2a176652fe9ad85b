// Serving a fixed body: content type, byte ranges, conditional requests and HEAD.
//
//   w.headers().set("ETag", "\"abc\"");                 // optional, set by the caller
//   serve_content(r, w, "logo.svg", std::nullopt, MemoryContent(bytes));
//
// In order: Last-Modified is set when a modification time is given; If-Match /
// If-Unmodified-Since failing answer 412; If-None-Match matching (weak comparison) or, without
// it, If-Modified-Since not older answer 304 for GET and HEAD (412 otherwise); If-Range that
// does not match the ETag (strong) or the modification time drops the Range header. The
// content type is the caller's Content-Type header, else by the name's extension, else sniffed
// from the first 512 bytes. One range answers 206 with Content-Range; several answer 206
// multipart/byteranges; ranges that together exceed the size are ignored (200), the others
// are merged where they overlap or touch (coalesce_ranges) and more than kMaxRanges of them are
// ignored too; a range
// outside a non-empty body answers 416 with "Content-Range: bytes */size"; any range of an
// empty body is ignored. "Accept-Ranges: bytes" and an exact Content-Length go with every
// full or partial answer. Error answers drop Cache-Control, ETag and Last-Modified.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/error.h"
#include "httpd/http_time.h"

namespace plim::httpd {

class Request;
class ResponseWriter;

// A body read at explicit offsets. read_at may be called from several threads at once and
// must not depend on a shared file position. It returns the count read (0 only at the end).
class Content {
 public:
  virtual ~Content() = default;
  [[nodiscard]] virtual uint64_t size() const = 0;
  virtual Result<size_t> read_at(uint64_t offset, std::span<char> out) const = 0;
};

// Bytes in memory; the view must outlive the call.
class MemoryContent final : public Content {
 public:
  explicit MemoryContent(std::string_view bytes) : bytes_(bytes) {}
  [[nodiscard]] uint64_t size() const override { return bytes_.size(); }
  Result<size_t> read_at(uint64_t offset, std::span<char> out) const override;

 private:
  std::string_view bytes_;
};

// The first `size` bytes of an open file, read with pread. The descriptor stays the
// caller's and must stay open during the call.
class FileContent final : public Content {
 public:
  FileContent(int fd, uint64_t size) : fd_(fd), size_(size) {}
  [[nodiscard]] uint64_t size() const override { return size_; }
  Result<size_t> read_at(uint64_t offset, std::span<char> out) const override;

 private:
  int fd_;
  uint64_t size_;
};

// Answers `r` with `content` as described above. `name` gives the extension for the content
// type; `modtime` nullopt sends no Last-Modified and ignores date conditions. A read error
// before anything is sent answers 500; one after the headers closes the connection.
void serve_content(const Request& r, ResponseWriter& w, std::string_view name,
                   std::optional<SysTime> modtime, const Content& content);

}  // namespace plim::httpd
