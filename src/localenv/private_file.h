// Reading and replacing the small private files of a site folder (.env, .gitignore).
//
// Both work on a name directly inside an open folder. Links and special files are refused,
// what is opened must be what was examined, reads stop at 64 KiB, and a replacement goes
// through an exclusive temporary file ".env.plim-<pid>-<n>" that is renamed over the target,
// so the file is always whole and a failure leaves the old one and no temporary file.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "fsafe/root.h"

namespace plim::localenv {

inline constexpr size_t kPrivateFileLimit = 65536;

// The file's bytes; a missing file reads as empty. Errors (%s is `name`):
//   "%s must be a regular file, not a link."   "Could not read %s."
//   "%s changed while reading it."             "%s could not be read or exceeds 64 KiB."
Result<std::string> read_private(const fsafe::Root& dir, std::string_view name);

// Replaces `name` with `bytes` and permissions `mode`. The current file is read first (its
// errors are returned, so a link is never replaced). Errors: "Could not prepare %s.",
// "Could not save %s.", "Could not replace %s.".
Status replace_private(const fsafe::Root& dir, std::string_view name, std::string_view bytes,
                       mode_t mode);

// A test seam: when set, called with the temporary file's name before it is renamed; an
// error it returns fails the replacement as a rename failure would.
using ReplaceHook = Status (*)(std::string_view temp_name);
void set_replace_hook(ReplaceHook hook);

}  // namespace plim::localenv
