// gzip streams over zlib.
//
// GzipWriter compresses at zlib's default level into one gzip member. GzipReader reads a
// gzip stream of one or more members (as gzip(1) concatenates them) and checks each
// member's CRC-32 and length; bytes after a member that do not start another member are
// an error, so nothing can hide behind the compressed data.
#pragma once

#include <zlib.h>

#include <memory>
#include <vector>

#include "stream/stream.h"

namespace plim::release {

class GzipWriter final : public stream::Writer {
 public:
  // `out` must outlive the writer.
  explicit GzipWriter(stream::Writer& out);
  ~GzipWriter() override;
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  Status write(std::string_view bytes) override;
  // Finishes the member and writes its trailer. Writing after close fails.
  Status close();

 private:
  Status pump(int flush);

  stream::Writer& out_;
  z_stream z_{};
  bool ready_ = false;
  bool closed_ = false;
  std::vector<unsigned char> buf_;
};

class GzipReader final : public stream::Reader {
 public:
  // `in` must outlive the reader.
  explicit GzipReader(stream::Reader& in);
  ~GzipReader() override;
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  // Decompressed bytes; 0 at the clean end of the last member. Errors: "gzip: invalid
  // header", "gzip: invalid checksum", "gzip: corrupt data" and "unexpected EOF" for a
  // stream cut short, or the error of `in`.
  Result<size_t> read(std::span<char> out) override;

 private:
  Result<bool> fill();

  stream::Reader& in_;
  z_stream z_{};
  bool ready_ = false;
  bool in_member_ = false;
  bool saw_member_ = false;
  bool input_ended_ = false;
  bool finished_ = false;
  std::vector<unsigned char> buf_;
};

}  // namespace plim::release
