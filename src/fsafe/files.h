// Bounded reads and atomic, durable writes of site files through a confined Root.
//
// Errors name the offending relative path. A failed write leaves the old file untouched and
// no temporary file behind; a reader sees either the old or the new file, never a mix.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "fsafe/root.h"

namespace plim::fsafe {

// The bytes of the regular file `path`, at most `limit` bytes:
//   "invalid site path: %q", "not a real directory: %s" (a parent is not a real directory),
//   "not a regular file (symlinks unsupported): %s", "file changed while loading: %s",
//   "file exceeds size limit: %s", or the system error (errno kept, e.g. not-exist).
Result<std::string> read_file_bounded(const Root& root, std::string_view path,
                                      size_t limit = kSiteFileLimit);

// The same for the file `name` directly in `dir` (a pinned directory, see pinned_dir), so
// that reading many files of one directory opens it once. `path` is the file's path as the
// errors name it.
Result<std::string> read_file_in(const Root& dir, std::string_view name, std::string_view path,
                                 size_t limit = kSiteFileLimit);

// Replaces or creates `path` atomically and durably: "invalid site path: %q",
// "not a regular file: %s" when the target exists and is not a regular file, or the
// system error. The new file gets `mode` (subject to the umask).
Status write_site_file(const Root& root, std::string_view path, std::string_view bytes,
                       mode_t mode = 0644);

// Removes the regular file `path` and flushes its directory: "invalid site path: %q",
// "not a regular file: %s", or the system error (errno kept, e.g. not-exist).
Status remove_site_file(const Root& root, std::string_view path);

// The atomic replacement inside one directory: an exclusive temporary `prefix` followed by
// 2 * `random_bytes` hex characters (".plim-" and 32 for site files), write, fsync, close,
// rename onto `name`. The temporary is removed on every way out. Does not flush the
// directory (write_site_file does).
Status replace_file(const Root& dir, std::string_view name, std::string_view bytes,
                    mode_t mode = 0644, std::string_view prefix = ".plim-",
                    size_t random_bytes = 16);

// Flushes the directory itself to stable storage.
Status sync_dir(const Root& dir);

}  // namespace plim::fsafe
