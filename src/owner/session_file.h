// The owner session file: one transaction per session check, renewal, sign-in or sign-out.
//
// The file is the truth shared by every process serving a site; a transaction locks it
// (".sessions-lock" beside it, never waiting), reads and strictly validates it, drops what
// has expired or belongs to someone who is no longer an owner, applies one change, and
// replaces the file atomically only when its bytes change. The folder and the file are never
// followed through symbolic links, and a damaged file is never repaired or overwritten: the
// transaction fails until the developer fixes or deletes it.
//
// A write goes through a temporary ".sessions-<64 hex digits>" beside the file. A process
// killed during a write leaves that temporary behind; the first transaction of a process on
// a folder removes such leftovers (regular files of exactly that name form, nothing else)
// while it holds the lock.
//
// Thread safety: transactions of one process must be serialised by the caller (the editor
// holds its lock); other processes are kept out by the file lock.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "base/error.h"
#include "owner/session_codec.h"
#include "owner/stamp.h"

namespace plim::owner {

struct SessionStorage {
  std::string path;   // the session file
  int idle_days = 0;  // 1 to 365
};

// What the session file was at one moment, as one lstat of its path tells it: whether it
// existed, its device, inode, size, mode and modification time. The file is only ever replaced
// by rename, so a transaction elsewhere changes its inode; an edit in place changes its size or
// time.
struct SessionFileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  mode_t mode = 0;
  int64_t mtime_ns = 0;
  friend bool operator==(const SessionFileStamp&, const SessionFileStamp&) = default;
};

// The stamp of the file at `path` now; nullopt when it cannot be examined (other than not
// existing).
std::optional<SessionFileStamp> stamp_session_file(const std::string& path);

// Changes the freshly loaded and pruned sessions; an error aborts without writing.
using SessionChange = std::function<Status(Sessions&)>;

// Runs one transaction at `now` for the owners `owners` and returns the resulting sessions.
// `change` may be empty. When `after` is given, it receives the file's stamp as the
// transaction leaves it, taken while the lock is still held. Errors (the file is left as it
// was):
//   "session storage is not configured"
//   "session directory must be a real directory", "session directory changed"
//   "session lock must be a private regular file", the lock's busy error
//   "sessions.json must be a private regular file (0600)", "session file changed",
//   "session file exceeds 2 MiB", "invalid session file", "too many stored sessions",
//   "invalid session record", the change's error, "too many sessions", system errors.
Result<Sessions> session_transaction(const SessionStorage& storage,
                                     const std::set<std::string>& owners, Stamp now,
                                     const SessionChange& change,
                                     SessionFileStamp* after = nullptr);

}  // namespace plim::owner
