#include "site/fingerprint.h"

#include "base/encoding.h"
#include "base/text.h"
#include "fsafe/files.h"
#include "fsafe/walk.h"
#include "sitefiles/included.h"

namespace plim::site {

std::string fingerprint(const std::string& folder) {
  auto root = fsafe::Root::open(folder);
  if (!root) return root.error().message();
  Sha256 digest;
  auto st =
      fsafe::walk(*root, ".", [&](const std::string& path, mode_t type) -> Result<fsafe::WalkStep> {
        if (!sitefiles::Included(path)) return fsafe::WalkStep::kSkipDir;
        if (auto st = fsafe::check_plain_entry(path, type); !st) return fail(st.error());
        // A folder the load does not require loads the same empty as missing, so folders
        // count only through the files below them; site/ must exist.
        if (type == S_IFDIR && path != "site") return fsafe::WalkStep::kContinue;
        digest.update(quote(path));
        digest.update(type == S_IFDIR ? ":d---------;" : ":----------;");
        if (type == S_IFREG) {
          auto bytes = fsafe::read_file_bounded(*root, path);
          if (!bytes) return fail(bytes.error());
          digest.update(std::to_string(bytes->size()));
          digest.update(":");
          digest.update(*bytes);
        }
        return fsafe::WalkStep::kContinue;
      });
  if (!st) digest.update(st.error().message());
  auto d = digest.finish();
  return hex_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

}  // namespace plim::site
