/*
 * Reads, writes and formats the per-site icon cache files. open_cache_part opens each directory
 * level relative to its parent descriptor and refuses links, and open_cache_dir chains it for plim
 * and then icons. write_cache_file writes through that descriptor. read_cached_icon passes every
 * read back through sanitize_icon, and cache_file builds the bytes that a downloaded body is
 * stored as.
 */
#include "icons/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/text.h"
#include "fsafe/files.h"
#include "icons/name.h"
#include "icons/sanitize.h"

namespace plim::icons {

namespace {

// Opens one directory `name` inside `parent`, creating it when missing; `shown` names it
// in messages.
Result<fsafe::Root> open_cache_part(const fsafe::Root& parent, const std::string& name,
                                    const std::string& shown) {
  // EEXIST is accepted so an existing entry is reused; the next steps check that it really is a
  // directory.
  if (::mkdirat(parent.fd(), name.c_str(), 0755) != 0 && errno != EEXIST) {
    return fail(Error::from_errno(errno, "mkdir " + shown));
  }
  struct stat examined {};
  // AT_SYMLINK_NOFOLLOW examines the entry itself, so a symlink to a directory fails S_ISDIR
  // below.
  if (::fstatat(parent.fd(), name.c_str(), &examined, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(Error::from_errno(errno, "lstat " + shown));
  }
  if (!S_ISDIR(examined.st_mode))
    return failf("icon cache directory must not be a symlink: {}", shown);
  // O_NOFOLLOW and O_DIRECTORY also guard the open itself, in case the entry was swapped after the
  // lstat. ELOOP or ENOTDIR then report the same symlink error.
  int fd = ::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR)
      return failf("icon cache directory must not be a symlink: {}", shown);
    return fail(Error::from_errno(errno, "open " + shown));
  }
  fsafe::Root dir = fsafe::Root::adopt(fd, shown);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return fail(Error::from_errno(errno, "stat " + shown));
  // Comparing the lstat result with the opened descriptor catches a directory that was replaced
  // between the two calls.
  if (!fsafe::same_file(examined, opened)) return fail("icon cache directory changed during open");
  return dir;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t i = 0;
  // Copies the text between matches and writes `to` for each match. Matches do not overlap, so
  // "---" becomes "- - -".
  for (size_t at = s.find(from); at != std::string_view::npos; at = s.find(from, i)) {
    out.append(s.substr(i, at - i));
    out.append(to);
    i = at + from.size();
  }
  out.append(s.substr(i));
  return out;
}

}  // namespace

// The root element carries the same width, height, fill and stroke defaults that markup in
// compile.cpp writes.
std::string cache_file(std::string_view body) {
  // The licence sits in an XML comment, which must not contain "--".
  return fmt::format(
      "<!-- Lucide {}\n{}\n-->\n<svg xmlns=\"{}\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" "
      "fill=\"none\" "
      "stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" "
      "stroke-linejoin=\"round\">{}</svg>\n",
      kLucideVersion, replace_all(lucide_licence(), "--", "- - "), kSvgNamespace, body);
}

Result<std::string> read_cached_icon(const fsafe::Root& site, std::string_view name) {
  // The read is capped at kMaxSvgBytes. `name` forms the path, so its validity is the caller's
  // precondition.
  auto bytes = fsafe::read_file_bounded(site, cache_path(name), kMaxSvgBytes);
  if (!bytes) {
    // A missing file becomes the missing-icon error, which compile_icon turns into IconMissing
    // instead of a failed compile.
    if (is_not_exist(bytes.error())) return fail(missing_icon_error(name));
    return fail(wrap(bytes.error(), "cached icon " + quote(name)));
  }
  // The whole file, licence comment included, goes through the sanitiser again, and only what
  // sanitize_icon returns is handed back.
  auto body = sanitize_icon(*bytes);
  if (!body) return fail(wrap(body.error(), "cached icon " + quote(name)));
  return body;
}

Result<fsafe::Root> open_cache_dir(const fsafe::Root& site) {
  auto plim = open_cache_part(site, "plim", "plim");
  if (!plim) return fail(plim.error());
  // kCacheDir only names the directory in messages; the entry actually opened is "icons" inside
  // plim.
  return open_cache_part(*plim, "icons", std::string(kCacheDir));
}

Status write_cache_file(const fsafe::Root& site, std::string_view name, std::string_view file) {
  auto dir = open_cache_dir(site);
  if (!dir) return fail(dir.error());
  if (auto st = fsafe::replace_file(*dir, std::string(name) + ".svg", file); !st)
    return fail(st.error());
  // The directory itself is synced after the file is replaced.
  return fsafe::sync_dir(*dir);
}

}  // namespace plim::icons
