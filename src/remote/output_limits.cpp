/*
 * Three stream writers check what remote commands send back. One forwards the ssh/scp error stream
 * while scanning it for host-key warnings, one caps server state captured in memory, and one caps
 * a download passed on to another writer. The two capping writers reject an over-limit write whole
 * rather than truncating it.
 */
#include "remote/output_limits.h"

namespace plim::remote {
namespace {

constexpr size_t kTailBytes = 4096;

}  // namespace

const Error& host_key_changed_error() {
  // The error is built once, on the first call, and returned by reference, so every caller gets
  // the same object for plim::is() comparisons.
  static const Error err(
      "The server's SSH identity has changed.\n\nConnection stopped to protect your site. This "
      "can happen after a server rebuild,\nbut it could also mean you are connecting to a "
      "different server.\nVerify the new fingerprint with your server provider before updating "
      "its saved\nentry in ~/.ssh/known_hosts. PlimCMS has not removed or replaced the saved "
      "key.");
  return err;
}

Status SshErrorWriter::write(std::string_view bytes) {
  tail_.append(bytes);
  // The search runs over the kept tail plus the new bytes, so a marker split across two writes is
  // still found.
  if (tail_.find("REMOTE HOST IDENTIFICATION HAS CHANGED") != std::string::npos ||
      tail_.find("REVOKED HOST KEY DETECTED") != std::string::npos) {
    changed_ = true;
  }
  if (tail_.size() > kTailBytes) tail_.erase(0, tail_.size() - kTailBytes);
  if (out_ != nullptr) return out_->write(bytes);
  return {};
}

Status LimitedOutput::write(std::string_view bytes) {
  // The check is written as a subtraction so it cannot overflow. bytes_ never exceeds kLimit, so
  // kLimit - bytes_.size() cannot wrap.
  if (bytes.size() > kLimit - bytes_.size()) return fail("remote state exceeds size limit");
  bytes_.append(bytes);
  return {};
}

Status BoundedDownload::write(std::string_view bytes) {
  // remaining_ only drops after dst_ accepts the write, so a failed write leaves the budget
  // unchanged.
  if (static_cast<int64_t>(bytes.size()) > remaining_) return fail("backup exceeds size limit");
  auto st = dst_.write(bytes);
  if (st) remaining_ -= static_cast<int64_t>(bytes.size());
  return st;
}

}  // namespace plim::remote
