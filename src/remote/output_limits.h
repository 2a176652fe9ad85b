// Output sinks that bound what a remote command may send back, and the error stream watch
// that notices a changed server identity.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "stream/stream.h"

namespace plim::remote {

// The fixed error of a run whose server presented a changed or revoked host key. Compare
// with plim::is(); callers that wrap connection errors pass this one through unwrapped.
const Error& host_key_changed_error();

// Wraps the error stream of ssh and scp: passes every byte on unchanged and remembers
// whether a host-key warning appeared, also one split across writes.
class SshErrorWriter final : public stream::Writer {
 public:
  // `out` may be null (the bytes are only watched).
  explicit SshErrorWriter(stream::Writer* out) : out_(out) {}
  Status write(std::string_view bytes) override;
  [[nodiscard]] bool changed() const { return changed_; }

 private:
  stream::Writer* out_;
  std::string tail_;  // the last 4096 bytes written
  bool changed_ = false;
};

// Memory for captured server state: a write that would hold more than 8 MiB fails with
// "remote state exceeds size limit" and keeps nothing of that write.
class LimitedOutput final : public stream::Writer {
 public:
  static constexpr size_t kLimit = 8388608;
  Status write(std::string_view bytes) override;
  [[nodiscard]] const std::string& bytes() const { return bytes_; }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Passes writes on to `dst` while they fit in the byte budget; a write larger than what
// remains fails with "backup exceeds size limit" and writes nothing.
class BoundedDownload final : public stream::Writer {
 public:
  BoundedDownload(stream::Writer& dst, int64_t remaining) : dst_(dst), remaining_(remaining) {}
  Status write(std::string_view bytes) override;
  [[nodiscard]] int64_t remaining() const { return remaining_; }

 private:
  stream::Writer& dst_;
  int64_t remaining_;
};

}  // namespace plim::remote
