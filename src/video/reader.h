// Random-access readers for MP4 inspection.
//
// A Reader reads at explicit offsets and has no position of its own, so one Reader may serve
// several threads at once and never disturbs another user of the same file descriptor.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace plim::video {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to out.size() bytes at `offset` and returns how many were read; fewer only at
  // the end of the data (0 at or past it). A failure of the underlying source is an error.
  virtual Result<size_t> read_at(uint64_t offset, std::span<char> out) const = 0;
};

// An open file read with pread. The descriptor stays the caller's and must stay open while
// the reader is used.
class FileReader final : public Reader {
 public:
  explicit FileReader(int fd) : fd_(fd) {}
  Result<size_t> read_at(uint64_t offset, std::span<char> out) const override;

 private:
  int fd_;
};

// Bytes in memory; the view must outlive the reader.
class BytesReader final : public Reader {
 public:
  explicit BytesReader(std::string_view bytes) : bytes_(bytes) {}
  Result<size_t> read_at(uint64_t offset, std::span<char> out) const override;

 private:
  std::string_view bytes_;
};

// A reader that answers reads lying wholly inside one range from a copy of that range held in
// memory and passes every other read to `base` (which must outlive it). Inspection reads the
// movie box once this way instead of once per box.
class WindowReader final : public Reader {
 public:
  WindowReader(const Reader& base, uint64_t start, std::string bytes)
      : base_(base), start_(start), bytes_(std::move(bytes)) {}
  Result<size_t> read_at(uint64_t offset, std::span<char> out) const override;

 private:
  const Reader& base_;
  uint64_t start_;
  std::string bytes_;
};

// Exactly `n` bytes at `offset`: read errors are returned unchanged; fewer bytes than `n`
// give "unexpected EOF". The caller bounds `n`.
Result<std::string> read_exact(const Reader& r, uint64_t offset, size_t n);

}  // namespace plim::video
