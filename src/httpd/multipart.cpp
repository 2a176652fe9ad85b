/*
 * Reads a multipart/form-data request body in one streaming pass. read_multipart_form checks the
 * Content-Type and boundary. MultipartParser::run then skips the preamble and, after each
 * delimiter, reads the part's headers and its body. The parser keeps a buffer of unread bytes,
 * refilled 32 KiB at a time from the request body, and each step erases what it recognized from
 * the front. Field values go into form.values. File parts become FileParts that move to a
 * temporary file once they would exceed the shared memory budget. A FilePart's destructor closes
 * and unlinks its file, so forms dropped on an error path clean up after themselves.
 */
#include "httpd/multipart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "httpd/media_type.h"
#include "httpd/request.h"

namespace plim::httpd {

const Error& multipart_too_large_error() {
  static const Error e("multipart: message too large");
  return e;
}

FilePart::~FilePart() { release(); }

// Members start at their defaults (fd_ is -1 and path_ is empty), so the release() inside the
// assignment does nothing here.
FilePart::FilePart(FilePart&& o) noexcept { *this = std::move(o); }

FilePart& FilePart::operator=(FilePart&& o) noexcept {
  if (this != &o) {
    // Drops this object's own temporary file before it takes over o's.
    release();
    field = std::move(o.field);
    filename = std::move(o.filename);
    headers = std::move(o.headers);
    size = o.size;
    data_ = std::move(o.data_);
    // Leaving o with fd -1 and no path stops o's destructor from closing or unlinking the file
    // this object now owns.
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::exchange(o.path_, {});
  }
  return *this;
}

void FilePart::release() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
  fd_ = -1;
  path_.clear();
}

Result<std::string> FilePart::read_all(uint64_t limit) const {
  if (size > limit) return fail("multipart: file part too large");
  if (fd_ < 0) return data_;
  std::string out(static_cast<size_t>(size), '\0');
  size_t got = 0;
  while (got < out.size()) {
    // pread at offset got reads from the start of the file. The descriptor's own offset sits at
    // the end after the writes.
    ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(Error::from_errno(errno, "read " + path_));
    // A file shorter than size is an error rather than a zero-filled result.
    if (n == 0) return fail("read " + path_ + ": unexpected EOF");
    got += static_cast<size_t>(n);
  }
  return out;
}

std::vector<const FilePart*> MultipartForm::files_named(std::string_view name) const {
  std::vector<const FilePart*> out;
  for (const auto& f : files) {
    if (f.field == name) out.push_back(&f);
  }
  return out;
}

// Streams a body through the boundary grammar (internal to this file).
class MultipartParser {
 public:
  MultipartParser(Request& r, const MultipartOptions& o, std::string boundary) : r_(r), o_(o) {
    dash_.append("--").append(boundary);
    delim_.append("\r\n").append(dash_);
    // Values may use max_memory plus max_value_bytes in total. Files that stay in memory may use
    // max_memory in total. Each budget is drawn down across all parts.
    value_budget_ = o.max_memory + o.max_value_bytes;
    file_budget_ = o.max_memory;
  }

  Status run(MultipartForm& form);

 private:
  Result<bool> fill();  // false at the end of the body
  Status skip_preamble();
  Result<bool> after_delimiter();  // true: a part follows
  Result<Headers> part_headers();
  Status part_body(MultipartForm& form, const Headers& h);
  Status spill(FilePart& f);
  Status append(FilePart& f, std::string_view bytes);

  Request& r_;
  const MultipartOptions& o_;
  std::string dash_, delim_;
  std::string buf_;
  bool eof_ = false;
  uint64_t value_budget_, file_budget_;
};

Result<bool> MultipartParser::fill() {
  if (eof_) return false;
  char tmp[32 * 1024];
  auto n = r_.body->read(tmp);
  if (!n) return std::unexpected(n.error());
  if (*n == 0) {
    eof_ = true;
    return false;
  }
  buf_.append(tmp, *n);
  return true;
}

Status MultipartParser::skip_preamble() {
  constexpr size_t kMaxPreamble = 64 * 1024;
  for (;;) {
    size_t pos = 0;
    while ((pos = buf_.find(dash_, pos)) != std::string::npos) {
      // The dash boundary counts only at the very start of the buffer or right after a CRLF. Any
      // other match is skipped one byte at a time.
      if (pos == 0 || (pos >= 2 && buf_.compare(pos - 2, 2, "\r\n") == 0)) {
        buf_.erase(0, pos + dash_.size());
        return {};
      }
      ++pos;
    }
    // Checked only when no boundary was found, so the buffer may pass the cap by up to one read
    // before this fails.
    if (buf_.size() > kMaxPreamble) return fail("multipart: boundary not found");
    auto more = fill();
    if (!more) return std::unexpected(more.error());
    if (!*more) return fail("multipart: NextPart: EOF");
  }
}

Result<bool> MultipartParser::after_delimiter() {
  for (;;) {
    size_t i = 0;
    while (i < buf_.size() && (buf_[i] == ' ' || buf_[i] == '\t')) ++i;
    // After the boundary there may be spaces or tabs. Then "--" ends the form (any epilogue is
    // left unread), or a CRLF starts a part.
    if (buf_.size() >= i + 2) {
      if (buf_.compare(i, 2, "--") == 0) return false;
      if (buf_.compare(i, 2, "\r\n") == 0) {
        buf_.erase(0, i + 2);
        return true;
      }
      return fail("multipart: malformed boundary line");
    }
    // Bounds a long run of spaces or tabs that never reaches "--" or a CRLF.
    if (buf_.size() > 256) return fail("multipart: malformed boundary line");
    auto more = fill();
    if (!more) return std::unexpected(more.error());
    if (!*more) return fail("multipart: NextPart: EOF");
  }
}

Result<Headers> MultipartParser::part_headers() {
  size_t end;
  // Reads until a blank line ends the header block, or until the buffer begins with a CRLF, which
  // means a part with no headers.
  while ((end = buf_.find("\r\n\r\n")) == std::string::npos && !buf_.starts_with("\r\n")) {
    if (buf_.size() > o_.max_part_header_bytes) return fail(multipart_too_large_error());
    auto more = fill();
    if (!more) return std::unexpected(more.error());
    if (!*more) return fail("multipart: NextPart: EOF");
  }
  Headers h;
  if (buf_.starts_with("\r\n")) {  // a part without headers
    buf_.erase(0, 2);
    return h;
  }
  // The loop checks the limit only while the block is incomplete, so a block found in one large
  // read is checked here.
  if (end > o_.max_part_header_bytes) return fail(multipart_too_large_error());
  std::string_view block(buf_.data(), end);
  while (!block.empty()) {
    size_t eol = block.find("\r\n");
    std::string_view line = block.substr(0, eol);
    block = eol == std::string_view::npos ? std::string_view() : block.substr(eol + 2);
    size_t colon = line.find(':');
    // Continuation lines (a leading space or tab) and lines without a name before the colon are
    // rejected.
    if (colon == std::string_view::npos || colon == 0 || line.front() == ' ' ||
        line.front() == '\t') {
      return fail("multipart: malformed MIME header line");
    }
    h.add(trim_ows(line.substr(0, colon)), trim_ows(line.substr(colon + 1)));
  }
  buf_.erase(0, end + 4);
  return h;
}

Status MultipartParser::spill(FilePart& f) {
  std::string dir =
      o_.temp_dir.empty() ? std::filesystem::temp_directory_path().string() : o_.temp_dir;
  std::string tmpl = dir + "/plim-multipart-XXXXXX";
  // mkostemp rewrites the XXXXXX in tmpl, so tmpl then holds the real path that release() later
  // unlinks.
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error::from_errno(errno, "create temporary file"));
  f.fd_ = fd;
  f.path_ = tmpl;
  // The bytes held in memory so far are written to the file first, keeping the part's order.
  std::string held = std::move(f.data_);
  f.data_.clear();
  return append(f, held);
}

Status MultipartParser::append(FilePart& f, std::string_view bytes) {
  if (f.fd_ < 0) {
    f.data_.append(bytes);
    return {};
  }
  while (!bytes.empty()) {
    // Loops over short writes and retries on EINTR.
    ssize_t n = ::write(f.fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(Error::from_errno(errno, "write " + f.path_));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status MultipartParser::part_body(MultipartForm& form, const Headers& h) {
  std::string name, filename;
  // If Content-Disposition fails to parse or is not form-data, name stays empty. The body is then
  // read through and discarded.
  if (auto cd = parse_media_type(h.get("Content-Disposition")); cd && cd->type == "form-data") {
    name = cd->param("name");
    std::string_view fn = cd->param("filename");
    if (!fn.empty()) {
      // Keeps the text after the last '/' or '\': "a/b.txt" gives "b.txt" and "C:\x\y.png" gives
      // "y.png". For "dir/" the base is empty, so fn.substr(slash) gives "/".
      size_t slash = fn.find_last_of("/\\");
      std::string_view base = slash == std::string_view::npos ? fn : fn.substr(slash + 1);
      filename.assign(base.empty() ? fn.substr(slash) : base);  // a bare "/" stays "/"
    }
  }
  bool is_file = !filename.empty();
  FilePart file;
  std::string value;
  uint64_t part_size = 0;
  for (;;) {
    size_t pos = buf_.find(delim_);
    // With no delimiter in the buffer, the last delim_.size()-1 bytes are held back, because a
    // delimiter may straddle the next read. For example, with a 10-byte delimiter and 100 buffered
    // bytes, 91 are taken and 9 are kept.
    size_t take = pos != std::string::npos       ? pos
                  : buf_.size() >= delim_.size() ? buf_.size() - delim_.size() + 1
                                                 : 0;
    std::string_view chunk(buf_.data(), take);
    part_size += take;
    if (!name.empty() && take > 0) {
      if (!is_file) {
        if (take > value_budget_) return fail(multipart_too_large_error());
        value_budget_ -= take;
        value.append(chunk);
      } else {
        // The part spills once its size passes what is left of the file budget. After that, every
        // chunk is written to the file.
        if (file.fd_ < 0 && part_size > file_budget_) {
          if (auto st = spill(file); !st) return st;
        }
        if (auto st = append(file, chunk); !st) return st;
      }
    }
    buf_.erase(0, take);
    if (pos != std::string::npos) {
      buf_.erase(0, delim_.size());
      break;
    }
    auto more = fill();
    if (!more) return std::unexpected(more.error());
    if (!*more) return fail("multipart: NextPart: EOF");
  }
  // Parts with no name are read but not stored.
  if (name.empty()) return {};
  if (!is_file) {
    form.values.add(std::move(name), std::move(value));
    return {};
  }
  // Only parts that stayed in memory draw on the budget. part_size is at most file_budget_ here,
  // since anything larger spilled, so the subtraction cannot wrap.
  if (file.fd_ < 0) file_budget_ -= part_size;
  file.field = std::move(name);
  file.filename = std::move(filename);
  file.headers = h;
  file.size = part_size;
  form.files.push_back(std::move(file));
  return {};
}

Status MultipartParser::run(MultipartForm& form) {
  if (auto st = skip_preamble(); !st) return st;
  size_t parts = 0;
  for (;;) {
    auto more = after_delimiter();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    // Every part counts toward max_parts, including parts with no name.
    if (++parts > o_.max_parts) return fail(multipart_too_large_error());
    auto h = part_headers();
    if (!h) return std::unexpected(h.error());
    if (auto st = part_body(form, *h); !st) return st;
  }
}

Result<MultipartForm> read_multipart_form(Request& r, const MultipartOptions& options) {
  auto mt = parse_media_type(r.headers.get("Content-Type"));
  if (!mt || mt->type != "multipart/form-data") {
    return fail("request Content-Type isn't multipart/form-data");
  }
  std::string boundary(mt->param("boundary"));
  // A boundary of 1 to 70 characters is accepted.
  if (boundary.empty() || boundary.size() > 70) {
    return fail("no multipart boundary param in Content-Type");
  }
  MultipartForm form;
  MultipartParser parser(r, options, boundary);
  if (auto st = parser.run(form); !st) return std::unexpected(st.error());
  return form;
}

}  // namespace plim::httpd
