/*
 * Implements the checked read and the whole-file replacement of one file directly inside an open
 * folder. read_private examines the name without following links, opens it with O_NOFOLLOW,
 * compares the two stats, then reads with a size cap. replace_private first runs read_private on
 * the target, then writes the bytes to a freshly created temporary, calls the optional hook and
 * renames the temporary over the target. The hook is a process-wide atomic pointer, loaded once
 * per replacement.
 */
#include "localenv/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "base/unique_fd.h"
#include "fsafe/root.h"

namespace plim::localenv {
namespace {

constexpr int kMaxTempTries = 100;
std::atomic<ReplaceHook> g_hook{nullptr};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

void set_replace_hook(ReplaceHook hook) { g_hook.store(hook); }

Result<std::string> read_private(const fsafe::Root& dir, std::string_view name) {
  const std::string n(name);
  struct stat examined {};
  if (::fstatat(dir.fd(), n.c_str(), &examined, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::string();
    return failf("Could not read {}.", n);
  }
  if (!S_ISREG(examined.st_mode)) return failf("{} must be a regular file, not a link.", n);
  // O_NONBLOCK keeps the open from blocking if a FIFO was put in place after fstatat; the stat
  // comparison below then refuses it.
  UniqueFd fd(::openat(dir.fd(), n.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return failf("Could not read {}.", n);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !fsafe::same_file(examined, opened)) {
    return failf("{} changed while reading it.", n);
  }
  std::string out;
  char buf[8192];
  // Reading continues while at most 65536 bytes are held. A file of exactly 65536 bytes ends at
  // the next zero-byte read; one of 65537 bytes leaves the loop and fails.
  while (out.size() <= kPrivateFileLimit) {
    ssize_t got = ::read(fd.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failf("{} could not be read or exceeds 64 KiB.", n);
    if (got == 0) return out;
    out.append(buf, static_cast<size_t>(got));
  }
  return failf("{} could not be read or exceeds 64 KiB.", n);
}

Status replace_private(const fsafe::Root& dir, std::string_view name, std::string_view bytes,
                       mode_t mode) {
  const std::string n(name);
  if (auto current = read_private(dir, n); !current) return fail(current.error());

  std::string temp;
  int raw = -1;
  for (int i = 0; i < kMaxTempTries && raw < 0; ++i) {
    temp = fmt::format(".env.plim-{}-{}", ::getpid(), i);
    // O_EXCL with O_NOFOLLOW only ever creates a new file. EEXIST moves on to the next index, up
    // to 100 tries, and any other error stops.
    raw = ::openat(dir.fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   mode);
    if (raw < 0 && errno != EEXIST) return failf("Could not prepare {}.", n);
  }
  if (raw < 0) return failf("Could not prepare {}.", n);
  UniqueFd fd(raw);
  // Every failure after creation unlinks the temporary. close goes through release() so that
  // UniqueFd does not close the descriptor a second time.
  auto remove_temp = [&] { ::unlinkat(dir.fd(), temp.c_str(), 0); };
  // The umask may have narrowed the mode given to openat.
  if (::fchmod(fd.get(), mode) != 0 || !write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0 ||
      ::close(fd.release()) != 0) {
    remove_temp();
    return failf("Could not save {}.", n);
  }
  if (ReplaceHook hook = g_hook.load()) {
    if (auto st = hook(temp); !st) {
      remove_temp();
      return failf("Could not replace {}.", n);
    }
  }
  // renameat swaps the target in one step, so a reader sees either the old file or the new one,
  // whole.
  if (::renameat(dir.fd(), temp.c_str(), dir.fd(), n.c_str()) != 0) {
    remove_temp();
    return failf("Could not replace {}.", n);
  }
  ::fsync(dir.fd());
  return {};
}

}  // namespace plim::localenv
