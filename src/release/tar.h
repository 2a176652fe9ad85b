// The tar layer of the release archive: exactly the entries a release holds.
//
// TarWriter writes POSIX ustar headers with every field the entry does not set left at its
// zero value (numbers as zero-padded octal, owner names empty, no modification time). A
// name that ustar cannot hold (longer than its name and prefix fields together, or not
// ASCII) gets a PAX extended header with a "path" record in front.
//
// TarReader reads ustar, old-style and GNU-magic headers, verifies each header checksum,
// applies the "path" and "size" records of a PAX extended header to the entry that follows
// and hands out the entry's data, bounded by its size. Every other special header (global
// PAX headers, GNU long names, links, devices) is returned as an entry of its own type so
// that the caller can refuse it. The archive ends at two zero blocks or at a clean end of
// input on a block boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stream/stream.h"

namespace plim::release {

inline constexpr size_t kBlockSize = 512;
inline constexpr char kTypeRegular = '0';
inline constexpr char kTypeDirectory = '5';

struct TarHeader {
  std::string name;
  char type = kTypeRegular;  // a NUL type flag (old archives) reads as regular
  uint32_t mode = 0;
  int64_t size = 0;
};

class TarWriter {
 public:
  // `out` must outlive the writer.
  explicit TarWriter(stream::Writer& out) : out_(out) {}

  // Writes the header of the next entry; exactly header.size bytes of data must follow.
  // Fails when the previous entry's data is incomplete or the size is negative.
  Status write_header(const TarHeader& header);
  // Writes data of the current entry; more than its size fails ("tar: write too long").
  Status write(std::string_view bytes);
  // Pads the last entry and writes the two zero blocks that end the archive.
  Status close();

 private:
  Status finish_entry();

  stream::Writer& out_;
  int64_t remaining_ = 0;
  int64_t padding_ = 0;
  bool closed_ = false;
};

class TarReader {
 public:
  // `in` must outlive the reader.
  explicit TarReader(stream::Reader& in) : in_(in) {}

  // The next entry's header, skipping what is left of the previous entry's data, or
  // nullopt at the end of the archive. Errors: "tar: invalid header" (bad checksum or
  // field, a lone PAX header, a non-zero block after a zero block), "tar: header too large"
  // (a PAX header over 1 MiB), "unexpected EOF", or the error of `in`.
  Result<std::optional<TarHeader>> next();
  // Data of the current entry; 0 at its end. A data section cut short is "unexpected EOF".
  // Entries of header-only types (directories, links, devices) have no data.
  Result<size_t> read(std::span<char> out);

 private:
  Status skip_rest();
  Result<bool> read_block(char* block);

  stream::Reader& in_;
  int64_t remaining_ = 0;
  int64_t padding_ = 0;
  bool ended_ = false;
};

// Reads the current entry of a TarReader as a stream.
class TarEntryReader final : public stream::Reader {
 public:
  explicit TarEntryReader(TarReader& tar) : tar_(tar) {}
  Result<size_t> read(std::span<char> out) override { return tar_.read(out); }

 private:
  TarReader& tar_;
};

}  // namespace plim::release
