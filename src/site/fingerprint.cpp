#include "site/fingerprint.h"

#include <optional>

#include "base/encoding.h"
#include "base/text.h"
#include "fsafe/files.h"
#include "fsafe/walk.h"
#include "sitefiles/included.h"

namespace plim::site {
namespace {

constexpr std::string_view kSitePrefix = "site/";

// The walk behind both entry points; `keep` receives the bytes of the files below site/.
FolderRead walk_folder(const fsafe::Root& root, bool keep) {
  FolderRead out;
  Sha256 digest;
  bool digest_done = false;  // a file could not be read: its error ended the digest
  auto finish_digest = [&](const Error& err) {
    if (digest_done) return;
    digest.update(err.message());
    digest_done = true;
  };
  // The directory of the files being read, opened once for all of them.
  std::string dir_path;
  std::optional<fsafe::Root> dir;
  auto read = [&](const std::string& path) -> Result<std::string> {
    std::string_view parent = fsafe::path_dir(path);
    if (!dir || dir_path != parent) {
      dir.reset();
      auto pinned = fsafe::pinned_dir(root, parent);
      if (!pinned) return fsafe::read_file_bounded(root, path);  // its error, as it tells it
      dir = std::move(*pinned);
      dir_path = parent;
    }
    return fsafe::read_file_in(*dir, fsafe::path_base(path), path);
  };
  out.entries =
      fsafe::walk(root, ".", [&](const std::string& path, mode_t type) -> Result<fsafe::WalkStep> {
        if (!sitefiles::Included(path)) return fsafe::WalkStep::kSkipDir;
        if (auto st = fsafe::check_plain_entry(path, type); !st) return fail(st.error());
        if (digest_done) return fsafe::WalkStep::kContinue;
        // A folder the load does not require loads the same empty as missing, so folders
        // count only through the files below them; site/ must exist.
        if (type == S_IFDIR && path != "site") return fsafe::WalkStep::kContinue;
        digest.update(quote(path));
        digest.update(type == S_IFDIR ? ":d---------;" : ":----------;");
        if (type == S_IFREG) {
          auto bytes = read(path);
          if (!bytes) {
            finish_digest(bytes.error());
            return fsafe::WalkStep::kContinue;
          }
          digest.update(std::to_string(bytes->size()));
          digest.update(":");
          digest.update(*bytes);
          if (keep && path.starts_with(kSitePrefix))
            out.site_files.emplace(path.substr(kSitePrefix.size()), std::move(*bytes));
        }
        return fsafe::WalkStep::kContinue;
      });
  if (!out.entries) finish_digest(out.entries.error());
  auto d = digest.finish();
  out.fingerprint = hex_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
  return out;
}

}  // namespace

std::string fingerprint(const std::string& folder) {
  auto root = fsafe::Root::open(folder);
  if (!root) return root.error().message();
  return walk_folder(*root, false).fingerprint;
}

FolderRead read_folder(const fsafe::Root& root) { return walk_folder(root, true); }

}  // namespace plim::site
