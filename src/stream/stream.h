// Byte streams: the sequential readers and writers that archives, child processes and
// downloads pass data through.
//
// A Reader hands out the next bytes of a source; a Writer takes bytes in order. Neither is
// shared between threads unless a concrete class says so. Errors of the underlying source or
// sink come back as error values; nothing throws.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plim::stream {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to out.size() bytes and returns how many were read. 0 means the end of the
  // data (for a non-empty `out`); a failure of the source is an error.
  virtual Result<size_t> read(std::span<char> out) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `bytes` or fails; after a failure the writer's state is unspecified.
  virtual Status write(std::string_view bytes) = 0;
};

// Reads until `out` is full or the data ends; returns the count (less than out.size() only
// at the end).
Result<size_t> read_full(Reader& in, std::span<char> out);

// Copies everything from `in` to `out` through one buffer; returns the byte count.
Result<uint64_t> copy(Reader& in, Writer& out);

// An open file descriptor. The descriptor stays the caller's.
class FdReader final : public Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  Result<size_t> read(std::span<char> out) override;

 private:
  int fd_;
};

class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Status write(std::string_view bytes) override;

 private:
  int fd_;
};

// Bytes in memory; the view must outlive the reader.
class StringReader final : public Reader {
 public:
  explicit StringReader(std::string_view bytes) : rest_(bytes) {}
  Result<size_t> read(std::span<char> out) override;

 private:
  std::string_view rest_;
};

// Appends to a string that must outlive the writer.
class StringWriter final : public Writer {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  Status write(std::string_view bytes) override {
    out_.append(bytes);
    return {};
  }

 private:
  std::string& out_;
};

// Drops everything written to it.
class Discard final : public Writer {
 public:
  Status write(std::string_view) override { return {}; }
};

}  // namespace plim::stream
