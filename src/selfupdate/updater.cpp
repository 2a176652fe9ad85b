/*
 * Drives the self-update: Updater::run asks the release site for the latest version through
 * find_release, then, under a lock directory in the installation folder, hashes the installed
 * executable and streams the release asset into an exclusive temporary file while hashing it. The
 * temporary file must pass the checksum, platform-header and version checks. Both files are then
 * re-verified by device, inode and hash before a rename swaps them. Workspace owns the lock and
 * temporary names and removes whatever is left when run returns. All file access goes through the
 * directory descriptor of fsafe::Root.
 */
#include "selfupdate/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "base/encoding.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "fsafe/files.h"
#include "fsafe/root.h"
#include "proc/run.h"
#include "selfupdate/executable_format.h"
#include "selfupdate/release_files.h"
#include "selfupdate/version.h"

namespace plim::selfupdate {
namespace {

constexpr auto kVersionDeadline = std::chrono::seconds(10);
// check_release_version captures one byte more than this and rejects any output longer than this.
constexpr size_t kVersionOutputLimit = 1024;

// The lock directory and the temporary file of one update, removed when it ends (the
// temporary file first, so the lock is the last thing to go).
class Workspace {
 public:
  explicit Workspace(fsafe::Root dir) : dir_(std::move(dir)) {}
  // The temporary file is unlinked only while temp_ holds a name, that is after create_temp
  // succeeded and before installed(). The lock directory is removed only if this Workspace created
  // it, so a lock held by another update is left alone.
  ~Workspace() {
    if (!temp_.empty()) ::unlinkat(dir_.fd(), temp_.c_str(), 0);
    if (locked_) ::unlinkat(dir_.fd(), std::string(kLockName).c_str(), AT_REMOVEDIR);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  [[nodiscard]] const fsafe::Root& dir() const { return dir_; }
  bool lock() {
    // mkdirat fails if the directory already exists, so only one update at a time gets true; it
    // also fails when the folder is not writable.
    locked_ = ::mkdirat(dir_.fd(), std::string(kLockName).c_str(), 0700) == 0;
    return locked_;
  }
  // Creates the temporary file exclusively (0600); its descriptor, or -1.
  UniqueFd create_temp(std::string name) {
    // O_EXCL with O_NOFOLLOW fails on any existing entry of that name, links included, so an
    // existing file is never reused; the name is kept only on success.
    UniqueFd fd(::openat(dir_.fd(), name.c_str(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() >= 0) temp_ = std::move(name);
    return fd;
  }
  [[nodiscard]] const std::string& temp() const { return temp_; }
  // The temporary file became the executable: nothing to remove any more.
  void installed() { temp_.clear(); }

 private:
  fsafe::Root dir_;
  bool locked_ = false;
  std::string temp_;
};

// Equal device and inode mean the same file, which lets later checks notice a name now pointing at
// another file.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Identity&) const = default;
};
Identity identity(const struct stat& st) { return {st.st_dev, st.st_ino}; }

std::string hex_of(const Sha256Digest& d) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

// The lower-case hex SHA-256 of what `fd` reads from its offset on, or nullopt on a read
// error or more than `limit` bytes.
std::optional<std::string> hash_fd(int fd, size_t limit) {
  Sha256 h;
  std::string buf(1 << 16, '\0');
  size_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    // The size is checked before hashing the chunk: exactly `limit` bytes passes, and one byte
    // more returns nullopt.
    total += static_cast<size_t>(n);
    if (total > limit) return std::nullopt;
    h.update(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  return hex_of(h.finish());
}

struct Installed {
  Identity id;
  std::string sha256;
};

// The installed executable `name` in `dir`: a regular file without set-user-ID or
// set-group-ID bits, opened without following links and checked to be what was examined.
Result<Installed> examine_installed(const fsafe::Root& dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_mode & (S_ISUID | S_ISGID)) != 0) {
    return fail("the installed executable is not a regular, unprivileged file");
  }
  // Opened again without following links, then the opened file's identity is compared with the
  // earlier stat, so the hash comes from the file that passed the type and mode checks.
  UniqueFd fd(::openat(dir.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return fail("could not verify executable bytes");
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || identity(opened) != identity(st)) {
    return fail("installed executable changed; try again");
  }
  auto sha = hash_fd(fd.get(), kExecutableLimit);
  if (!sha) return fail("could not verify executable bytes");
  return Installed{identity(st), std::move(*sha)};
}

// Whether the file `name` in `dir` is still the file `id` with the hash `sha256`.
bool unchanged(const fsafe::Root& dir, const std::string& name, Identity id,
               std::string_view sha256) {
  UniqueFd fd(::openat(dir.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || identity(st) != id) {
    return false;
  }
  auto sha = hash_fd(fd.get(), kExecutableLimit);
  return sha && *sha == sha256;
}

Status write_all(int fd, std::string_view bytes) {
  // write may store fewer bytes than asked, hence the loop; a zero return becomes EIO so the loop
  // cannot spin without progress.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(Error::from_errno(n < 0 ? errno : EIO, "write"));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// The first bytes of `fd` for the format check.
std::string head_of(int fd) {
  std::string head(kFormatHeadBytes, '\0');
  // pread at offset 0 ignores the descriptor's offset, which the download left at the end. A short
  // file gives a shorter head, and a read error gives an empty one.
  ssize_t n = ::pread(fd, head.data(), head.size(), 0);
  head.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return head;
}

// "/usr/local/bin/plim" gives "/usr/local/bin", "/plim" gives "/", and a name without a slash
// gives ".".
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string join(const std::string& dir, std::string_view name) {
  return dir.ends_with('/') ? dir + std::string(name) : dir + "/" + std::string(name);
}

}  // namespace

Status check_release_version(const Context& ctx, const std::string& path,
                             std::string_view version) {
  auto bad = [] {
    return fail("downloaded CLI could not verify its version; nothing was changed");
  };
  proc::Command command;
  command.program = path;
  command.args = {"version"};
  command.capture = true;
  command.capture_stderr = false;
  command.capture_limit = kVersionOutputLimit + 1;
  // The run is bounded by kVersionDeadline; the caller's own context is checked first afterwards,
  // so its cancellation is reported as such rather than as a bad version.
  auto outcome = proc::run(ctx.with_timeout(kVersionDeadline), command);
  if (auto e = ctx.err()) return fail(*e);
  if (!outcome || !outcome->ok() || outcome->output.size() > kVersionOutputLimit) return bad();
  if (trim_space(outcome->output) != fmt::format("PlimCMS {}", version)) return bad();
  return {};
}

namespace {

// What the release site offers this platform: the version and the executable's listed hash.
struct Release {
  std::string version;
  std::string asset;   // "plim-<os>-<arch>"
  std::string sha256;  // as listed in SHA256SUMS
};

// The release newer than `current` (steps up to SHA256SUMS), or nullopt when `current` is up
// to date.
Result<std::optional<Release>> find_release(const Updater& u, const Context& ctx,
                                            std::string_view current) {
  auto keep = [](std::string& into) {
    return [&into](std::string_view bytes) -> Status {
      into.append(bytes);
      return {};
    };
  };
  std::string latest_body;
  if (auto s = u.client.download(ctx, "latest.txt", keep(latest_body), kLatestLimit); !s) {
    return fail(s.error());
  }
  Release r;
  r.version = latest_version(latest_body);
  auto is_newer = newer(r.version, current, u.host);
  if (!is_newer) return fail(is_newer.error());
  if (!*is_newer) return std::nullopt;

  std::string sums;
  // The checksum list comes from the release's folder, e.g. "1.4.0/SHA256SUMS", and is searched
  // for this platform's asset, e.g. "plim-linux-amd64".
  if (auto s = u.client.download(ctx, r.version + "/SHA256SUMS", keep(sums), kChecksumsLimit); !s) {
    return fail(s.error());
  }
  r.asset = fmt::format("plim-{}-{}", u.os, u.arch);
  auto listed = listed_checksum(sums, r.asset);
  if (!listed) return fail(listed.error());
  r.sha256 = std::move(*listed);
  return r;
}

}  // namespace

Status Updater::run(const Context& ctx, std::string_view current, std::ostream& out) const {
  if ((os != "linux" && os != "darwin") || (arch != "amd64" && arch != "arm64")) {
    return fail("automatic updates are unavailable for this platform");
  }
  auto found = find_release(*this, ctx, current);
  if (!found) return fail(found.error());
  if (!*found) {
    out << fmt::format("PlimCMS {} is already up to date.\n", current);
    return {};
  }
  const Release& release = **found;

  std::string folder = folder_of(executable);
  // The text after the last slash; without a slash, rfind gives npos, npos + 1 wraps to 0, and
  // name is the whole string.
  std::string name = executable.substr(executable.rfind('/') + 1);
  auto dir = fsafe::Root::open(folder);
  if (!dir) return fail("could not open the installation directory");
  Workspace work(std::move(*dir));
  // Taken before anything is examined or written, so a concurrent update fails here. The message
  // shows the lock's path, e.g. "/usr/local/bin/.plim-install.lock".
  if (!work.lock()) {
    return failf("installation is busy or not writable; check {} and try again",
                 join(folder, kLockName));
  }

  auto installed = examine_installed(work.dir(), name);
  if (!installed) return fail(installed.error());

  auto suffix = random_hex(16);
  if (!suffix) return fail(suffix.error());
  UniqueFd temp = work.create_temp(std::string(kTempPrefix) + *suffix);
  if (temp.get() < 0) {
    return fail("installation directory is not writable; reinstall in a user-owned directory");
  }

  out << fmt::format("Downloading PlimCMS {}\u2026\n", release.version) << std::flush;
  Sha256 hash;
  // Each chunk is hashed and written in one pass, so the hash covers exactly the bytes in the
  // file; a write error stops the download.
  auto into_temp = [&](std::string_view bytes) -> Status {
    hash.update(bytes);
    return write_all(temp.get(), bytes);
  };
  if (auto s =
          client.download(ctx, release.version + "/" + release.asset, into_temp, kExecutableLimit);
      !s) {
    return s;
  }
  if (hex_of(hash.finish()) != release.sha256) {
    return fail("release checksum did not match; nothing was changed");
  }
  if (!executable_for(head_of(temp.get()), os, arch)) {
    return fail("release executable does not match this platform; nothing was changed");
  }

  struct stat temp_stat {};
  // 0755 makes the file runnable for the version check, and fsync puts the bytes on disk before
  // the file can replace the executable. The stat records the identity that unchanged() checks
  // later.
  if (::fchmod(temp.get(), 0755) != 0 || ::fsync(temp.get()) != 0 ||
      ::fstat(temp.get(), &temp_stat) != 0) {
    int err = errno;
    return fail(Error::from_errno(
        err, fmt::format("prepare {}; nothing was changed", join(folder, work.temp()))));
  }
  Identity temp_id = identity(temp_stat);
  temp = UniqueFd();  // closed, so that it can run

  if (auto s = check_version(ctx, join(folder, work.temp()), release.version); !s) return s;

  // The file was run by its name, so it is reopened and must still be the same inode with the
  // listed hash before it may replace anything.
  if (!unchanged(work.dir(), work.temp(), temp_id, release.sha256)) {
    return fail("downloaded executable changed; nothing was replaced");
  }
  auto again = examine_installed(work.dir(), name);
  // The installed file must still match the identity and hash from before the download, so the
  // rename only replaces the file that was examined.
  if (!again || again->id != installed->id || again->sha256 != installed->sha256) {
    return fail("installed executable changed during download; nothing was replaced");
  }
  if (auto e = ctx.err()) return fail(*e);

  // renameat within one directory swaps the name atomically: the executable's name points either
  // at the old file or at the new one.
  if (::renameat(work.dir().fd(), work.temp().c_str(), work.dir().fd(), name.c_str()) != 0) {
    return fail("could not replace the executable; the previous version is intact");
  }
  // The temporary name no longer exists after the rename; clearing it keeps the destructor from
  // unlinking that name.
  work.installed();

  // The folder is synced so that the rename itself reaches the disk; a failure here still leaves
  // the new version installed.
  auto reopened = fsafe::Root::open(folder);
  Status synced = reopened ? fsafe::sync_dir(*reopened) : Status(fail(reopened.error()));
  if (!synced) {
    return fail(wrap(synced.error(), "CLI updated, but could not sync the installation directory"));
  }
  out << fmt::format(
      "Updated to PlimCMS {}.\n\nRemote servers were not changed. From a site folder, run plim "
      "update-server when ready.\n",
      release.version);
  return {};
}

}  // namespace plim::selfupdate
