// multipart/form-data request bodies.
//
// Field values are kept in memory. File parts are kept in memory while all file parts
// together stay within max_memory; a part that would pass it is written to a temporary file
// in temp_dir. A MultipartForm owns its temporary files: they are closed and removed when it
// is destroyed (a handler's form lives at most as long as its request). Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "httpd/form.h"
#include "httpd/headers.h"

namespace plim::httpd {

class Request;

struct MultipartOptions {
  uint64_t max_memory = 1 << 20;  // file bytes held in memory, all parts together
  // Field values (not files) may use max_memory plus this much more in total.
  uint64_t max_value_bytes = 10 << 20;
  size_t max_parts = 1000;
  size_t max_part_header_bytes = 16 * 1024;
  std::string temp_dir;  // "" means the system's temporary directory
};

class FilePart {
 public:
  FilePart() = default;
  ~FilePart();
  FilePart(FilePart&& o) noexcept;
  FilePart& operator=(FilePart&& o) noexcept;
  FilePart(const FilePart&) = delete;
  FilePart& operator=(const FilePart&) = delete;

  std::string field;     // form field name
  std::string filename;  // the sent file name without any directory part
  Headers headers;       // the part's own headers (Content-Type, ...)
  uint64_t size = 0;     // bytes received for this part

  [[nodiscard]] bool in_memory() const { return fd_ < 0; }
  // The temporary file's path while it exists, else "".
  [[nodiscard]] const std::string& temp_path() const { return path_; }
  // The part's bytes; fails with "multipart: file part too large" when size > limit.
  [[nodiscard]] Result<std::string> read_all(uint64_t limit) const;

 private:
  friend class MultipartParser;
  void release();
  std::string data_;
  int fd_ = -1;
  std::string path_;
};

struct MultipartForm {
  Form values;
  std::vector<FilePart> files;

  // The file parts sent under field `name`, in order.
  [[nodiscard]] std::vector<const FilePart*> files_named(std::string_view name) const;
};

// The fixed error for a form over its memory, value or part limits.
const Error& multipart_too_large_error();

// Reads the whole body of `r` (Content-Type multipart/form-data with a boundary) into a
// form. Errors: a wrong or missing Content-Type, a malformed body, a body that ends early,
// multipart_too_large_error(), body read errors (including body_too_large_error() when the
// caller limited the body), and temporary file errors. On error every temporary file made
// so far is already removed.
Result<MultipartForm> read_multipart_form(Request& r, const MultipartOptions& options);

}  // namespace plim::httpd
