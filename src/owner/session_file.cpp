/*
 * Runs the owner session file's locked read-prune-change-write cycle. session_transaction compares
 * an lstat of the folder with an fstat of the opened folder to refuse links and swaps, then checks
 * the lock file and takes the lock. Still under the lock, it sweeps leftover temporaries once per
 * folder and process and reads the file with the same lstat/fstat comparison. It then decodes and
 * validates the records, prunes them, applies the change and replaces the file only when the new
 * encoding differs. stamp_session_file takes a separate lstat snapshot that callers compare to
 * notice a replacement made by another writer.
 */
#include "owner/session_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string_view>
#include <tuple>

#include "base/unique_fd.h"
#include "fsafe/files.h"
#include "fsafe/lock.h"
#include "fsafe/root.h"

namespace plim::owner {
namespace {

constexpr std::string_view kLockName = ".sessions-lock";
constexpr std::string_view kTempPrefix = ".sessions-";
constexpr size_t kTempRandomBytes = 32;

bool private_regular(const struct stat& st) {
  // Private means a regular file with no group or other permission bits and a single link; for
  // example, mode 0640 fails because 040 & 077 is not zero.
  return S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 && st.st_nlink == 1;
}

// The file's bytes, or nullopt when it does not exist.
Result<std::optional<std::string>> read_session_file(const fsafe::Root& dir,
                                                     const std::string& name) {
  auto st = dir.lstat(name);
  if (!st) {
    if (is_not_exist(st.error())) return std::optional<std::string>();
    return fail(st.error());
  }
  if (!private_regular(*st)) return fail("sessions.json must be a private regular file (0600)");
  // O_NOFOLLOW refuses a link put in its place, and O_NONBLOCK keeps the open from hanging if a
  // FIFO was swapped in. The fstat below must then match the earlier lstat.
  UniqueFd fd(::openat(dir.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return fail(Error::from_errno(errno, "open session file"));
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return fail(Error::from_errno(errno, "stat session file"));
  if (!fsafe::same_file(*st, opened) || !private_regular(opened)) {
    return fail("session file changed");
  }
  std::string bytes;
  // The buffer is one byte over the limit, so a file that fills it is known to be too large.
  bytes.resize(kMaxSessionFileBytes + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Error::from_errno(errno, "read session file"));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > kMaxSessionFileBytes) return fail("session file exceeds 2 MiB");
  bytes.resize(got);
  return std::optional<std::string>(std::move(bytes));
}

// Whether `name` is a temporary of this store: ".sessions-" and 64 lower-case hex digits.
bool temporary_name(std::string_view name) {
  // The prefix is 10 characters and the random part 64, so only 74-character names can match.
  if (name.size() != kTempPrefix.size() + 2 * kTempRandomBytes || !name.starts_with(kTempPrefix))
    return false;
  for (char c : name.substr(kTempPrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Removes the temporaries a write cut short by a crash left in `dir`: regular files of the
// temporary form only, never followed through links. The caller holds the session lock, so
// no live write of another process is in the folder.
Status remove_leftovers(const fsafe::Root& dir) {
  auto entries = fsafe::read_dir(dir, ".");
  if (!entries) return fail(entries.error());
  for (const fsafe::DirEntry& e : *entries) {
    if (e.type != S_IFREG || !temporary_name(e.name)) continue;
    // A file that vanishes between the listing and its removal is not an error.
    if (auto st = fsafe::remove_site_file(dir, e.name); !st && !is_not_exist(st.error())) return st;
  }
  return {};
}

// Sweeps the folder once per process (the first transaction that finds it), identified by its
// path, device and inode; a failed sweep is tried again by the next transaction.
void sweep_once(const fsafe::Root& dir, const std::string& path, const struct stat& folder) {
  static std::mutex mu;
  static std::set<std::tuple<std::string, dev_t, ino_t>> swept;
  std::lock_guard lock(mu);
  auto key = std::make_tuple(path, folder.st_dev, folder.st_ino);
  if (swept.contains(key)) return;
  // Only a sweep that succeeded is recorded, so a failed one is tried again.
  if (remove_leftovers(dir)) swept.insert(key);
}

std::pair<std::string, std::string> split_path(const std::string& path) {
  auto slash = path.find_last_of('/');
  // For example, "sessions.json" gives (".", "sessions.json"), "/s" gives ("/", "s") and "/a/b"
  // gives ("/a", "b"). A path ending in "/" gives an empty name, which the caller rejects.
  if (slash == std::string::npos) return {".", path};
  if (slash == 0) return {"/", path.substr(1)};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

std::optional<SessionFileStamp> stamp_session_file(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // A missing file is a valid stamp with exists false; any other lstat failure gives nullopt.
    if (errno == ENOENT) return SessionFileStamp{};
    return std::nullopt;
  }
  return SessionFileStamp{true,       st.st_dev,
                          st.st_ino,  st.st_size,
                          st.st_mode, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

Result<Sessions> session_transaction(const SessionStorage& storage,
                                     const std::set<std::string>& owners, Stamp now,
                                     const SessionChange& change, SessionFileStamp* after) {
  if (storage.idle_days < 1 || storage.idle_days > 365 || storage.path.empty()) {
    return fail("session storage is not configured");
  }
  auto [dir_path, name] = split_path(storage.path);
  if (name.empty() || name == "." || name == "..") return fail("session storage is not configured");

  struct stat seen {};
  // lstat does not follow links, so a symbolic link to a folder fails S_ISDIR here.
  if (::lstat(dir_path.c_str(), &seen) != 0 || !S_ISDIR(seen.st_mode)) {
    return fail("session directory must be a real directory");
  }
  auto dir = fsafe::Root::open(dir_path);
  if (!dir) return fail(dir.error());
  struct stat opened {};
  if (::fstat(dir->fd(), &opened) != 0 || !fsafe::same_file(seen, opened)) {
    return fail("session directory changed");
  }

  // A missing lock file is allowed; an existing one must pass the same private-file test as the
  // session file.
  if (auto lock_st = dir->lstat(kLockName); lock_st) {
    if (!private_regular(*lock_st)) return fail("session lock must be a private regular file");
  } else if (!is_not_exist(lock_st.error())) {
    return fail(lock_st.error());
  }
  auto lock = fsafe::lock_root(*dir, kLockName);
  if (!lock) return fail(lock.error());
  // The sweep runs only while the lock is held, so no other process's temporary is live.
  sweep_once(*dir, dir_path, opened);

  auto content = read_session_file(*dir, name);
  if (!content) return fail(content.error());

  Sessions sessions;
  if (*content) {
    auto stored = decode_sessions(**content);
    if (!stored) return fail(stored.error());
    // The record count is limited before validation, which decodes every digest.
    if (stored->size() > kMaxSessions) return fail("too many stored sessions");
    auto valid = validate_sessions(*stored);
    if (!valid) return fail(valid.error());
    sessions = std::move(*valid);
  }

  // For example, 30 idle days give 2592000 seconds.
  const int64_t idle = int64_t{storage.idle_days} * 86400;
  for (auto it = sessions.begin(); it != sessions.end();) {
    Session& s = it->second;
    // Expiry is capped at last activity plus the idle period. For example, last active on day 0
    // with 30 idle days and expiry on day 90 gives expiry on day 30. The capped time keeps the
    // stored expiry's offset_minutes.
    Stamp limit = s.last_active.plus_seconds(idle);
    if (limit < s.expires) {
      limit.offset_minutes = s.expires.offset_minutes;
      s.expires = limit;
    }
    // A session survives only while now is before its expiry and its email is still among the
    // owners.
    if (now < s.expires && owners.contains(s.email)) {
      ++it;
    } else {
      it = sessions.erase(it);
    }
  }

  if (change) {
    if (auto st = change(sessions); !st) return fail(st.error());
  }
  // Checked again because the change may add sessions.
  if (sessions.size() > kMaxSessions) return fail("too many sessions");

  std::string bytes = encode_sessions(sessions);
  // With no file and no sessions, nothing is written. Otherwise any byte difference, including one
  // caused by pruning alone, triggers a write.
  bool unchanged = *content ? **content == bytes : sessions.empty();
  if (!unchanged) {
    // ".sessions-" and a fresh 64-character token, private, flushed, renamed, folder flushed.
    auto st = fsafe::replace_file(*dir, name, bytes, 0600, kTempPrefix, kTempRandomBytes);
    if (st) st = fsafe::sync_dir(*dir);
    if (!st) return fail(st.error());
  }
  if (after != nullptr) {
    auto stamp = stamp_session_file(storage.path);
    *after = stamp ? *stamp : SessionFileStamp{true, 0, 0, -1, 0, 0};  // matches no file
  }
  return sessions;
}

}  // namespace plim::owner
