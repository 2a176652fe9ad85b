/*
 * Implements the readers declared in reader.h and read_exact. Any read_at may return fewer bytes
 * than asked, so read_exact loops until it has all n bytes or sees 0.
 */
#include "video/reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace plim::video {

Result<size_t> FileReader::read_at(uint64_t offset, std::span<char> out) const {
  // An offset that off_t cannot hold is reported as end of data rather than passed to pread.
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return size_t{0};
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n =
        ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno, "read video"));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

Result<size_t> BytesReader::read_at(uint64_t offset, std::span<char> out) const {
  if (offset >= bytes_.size()) return size_t{0};
  size_t n = std::min(out.size(), static_cast<size_t>(bytes_.size() - offset));
  std::memcpy(out.data(), bytes_.data() + offset, n);
  return n;
}

Result<size_t> WindowReader::read_at(uint64_t offset, std::span<char> out) const {
  // The copy serves a read only when the whole read fits inside it. With start_ 100 and 50 bytes
  // held, 10 bytes at 140 fit (40 + 10 ≤ 50), but 10 bytes at 145 go to base_.
  if (offset < start_ || offset - start_ > bytes_.size() ||
      out.size() > bytes_.size() - (offset - start_)) {
    return base_.read_at(offset, out);
  }
  std::memcpy(out.data(), bytes_.data() + (offset - start_), out.size());
  return out.size();
}

Result<std::string> read_exact(const Reader& r, uint64_t offset, size_t n) {
  std::string out(n, '\0');
  size_t done = 0;
  while (done < n) {
    auto got = r.read_at(offset + done, std::span<char>(out.data() + done, n - done));
    if (!got) return fail(got.error());
    if (*got == 0) return fail("unexpected EOF");
    done += *got;
  }
  return out;
}

}  // namespace plim::video
