/*
 * Reads and writes the site's snip content file through a fsafe::Root, and refuses to go on while
 * any old-format content path exists. read_snip_store runs that refusal first, treats a missing
 * file as an empty store, and requires both decoding and the index check to pass. save_content
 * decodes the store's own bytes before it writes, so bytes that would not read back are never
 * written.
 */
#include "site/content.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "fsafe/files.h"

namespace plim::site {

Status reject_old_content_paths(const fsafe::Root& root) {
  for (const char* old : {"plim/plims.json", "plim/plims", "plim/.plims-pending.json"}) {
    auto st = root.lstat(old);
    if (st)
      return failf(
          "unsupported old content path {}; update the site to the snip format before continuing",
          old);
    // A missing path counts as absent, and so does a path under a component that is a file
    // (ENOTDIR); any other lstat failure is returned.
    if (!is_not_exist(st.error()) && st.error().sys_errno() != ENOTDIR) return fail(st.error());
  }
  return {};
}

Result<snips::Store> read_snip_store(const fsafe::Root& root) {
  if (auto st = reject_old_content_paths(root); !st) return fail(st.error());
  auto bytes = fsafe::read_file_bounded(root, kContentFile);
  if (!bytes) {
    if (is_not_exist(bytes.error())) return snips::empty_store();
    return fail(bytes.error());
  }
  auto d = snips::Decode(*bytes);
  if (!d) return fail(d.error());
  if (!d->index) return fail(d->index.error());
  return std::move(d->store);
}

Status save_content(const std::string& folder, const snips::Store& store) {
  std::string bytes = store.Bytes();
  auto d = snips::Decode(bytes);
  if (!d) return fail(d.error());
  if (!d->index) return fail(d->index.error());
  auto root = fsafe::Root::open(folder);
  if (!root) return fail(root.error());
  // EEXIST is accepted so that saving into an existing plim/ folder succeeds.
  if (::mkdirat(root->fd(), "plim", 0755) != 0 && errno != EEXIST)
    return fail(Error::from_errno(errno, "mkdir plim"));
  return fsafe::write_site_file(*root, kContentFile, bytes);
}

}  // namespace plim::site
