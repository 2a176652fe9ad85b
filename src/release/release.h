// The release archive: the shippable files of a site folder as one gzip-compressed tar
// stream (see docs/release-archive.md for the byte format).
//
// pack writes the archive of a folder; extract unpacks one into an empty folder and refuses
// anything pack does not produce. Both confine every file operation to their folder (no
// path may leave it, no symbolic link is followed), both stream (pack holds at most the
// rewritten site configuration in memory, extract one read buffer), and both stop at the
// first problem. A path is shippable when it is not "." and sitefiles::Included accepts it.
#pragma once

#include <cstdint>
#include <string>

#include "stream/stream.h"

namespace plim::release {

inline constexpr size_t kMaxEntries = 10000;
inline constexpr int64_t kMaxContentBytes = 268435456;  // 256 MiB of file content
inline constexpr int64_t kMaxConfigBytes = 1048576;     // the site configuration before rewriting

// Writes the release of `folder` to `out`: every shippable directory (mode 0755) and
// regular file (mode 0644) in lexical walk order, a directory before its contents, with
// `.plim.config.json` in its runtime form (sitefiles::RuntimeConfig). Errors:
//   "symlink in release: %s", "unsupported release file: %s" (neither directory nor
//   regular file), "release exceeds 10000 entries", "site config exceeds 1 MiB",
//   "file changed while packaging: %s" (the opened file is not the walked one),
//   "release exceeds 256 MiB", RuntimeConfig's error unchanged, "unexpected EOF" (a file
//   shrank while it was copied), and the errors of the folder and of `out`.
// On failure the partial output is the caller's to discard.
Status pack(const std::string& folder, stream::Writer& out);

// Unpacks the archive read from `in` into `destination`, which must exist and be empty
// ("release destination must be empty", checked before anything is read). Directories are
// created with mode 0755 and files exclusively with mode 0644 (both subject to the umask).
// Errors:
//   "invalid, duplicate, or oversized archive entry %q" (a name that is not shippable, a
//   repeated name, a 10001st entry, a negative size, or content beyond 256 MiB in total),
//   "directory contains data", "unsupported archive entry %q" (links, devices and every
//   other type), "unexpected data after tar archive" (any byte after the end of the tar
//   archive, in this or a later gzip member), and the errors of the gzip and tar readers
//   and of file creation unchanged. Files already written stay; the caller removes the
//   destination.
Status extract(stream::Reader& in, const std::string& destination);

}  // namespace plim::release
