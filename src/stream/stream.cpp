/*
 * Loops over the Reader and Writer contracts: filling a buffer across short reads, copying a
 * source to a sink through one reused buffer, retrying POSIX calls cut short by signals, and
 * reading from memory. Every failure is passed on as an error value.
 */
#include "stream/stream.h"

#include <cerrno>
#include <vector>

#include <unistd.h>

namespace plim::stream {

Result<size_t> read_full(Reader& in, std::span<char> out) {
  size_t got = 0;
  while (got < out.size()) {
    auto n = in.read(out.subspan(got));
    if (!n) return fail(n.error());
    // A 0 ends the loop early, so a count below out.size() means the data ended; an empty `out`
    // returns 0 without calling read.
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

Result<uint64_t> copy(Reader& in, Writer& out) {
  // One 128 KiB heap buffer serves the whole copy; total counts only bytes whose write succeeded.
  std::vector<char> buf(128 * 1024);
  uint64_t total = 0;
  for (;;) {
    auto n = in.read(buf);
    if (!n) return fail(n.error());
    if (*n == 0) return total;
    if (auto st = out.write(std::string_view(buf.data(), *n)); !st) return fail(st.error());
    total += *n;
  }
}

Result<size_t> FdReader::read(std::span<char> out) {
  for (;;) {
    ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) return static_cast<size_t>(n);
    // EINTR means a signal cut the call short before any data, so the read is repeated.
    if (errno != EINTR) return fail(Error::from_errno(errno, "read"));
  }
}

Status FdWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno, "write"));
    }
    // write may take only part of the bytes; the loop drops what was written and writes the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<size_t> StringReader::read(std::span<char> out) {
  // Once rest_ is empty this returns 0, the end of the data.
  size_t n = std::min(out.size(), rest_.size());
  rest_.copy(out.data(), n);
  rest_.remove_prefix(n);
  return n;
}

}  // namespace plim::stream
