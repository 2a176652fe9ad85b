#include "site/fingerprint.h"

#include "base/encoding.h"
#include "base/text.h"
#include "fsafe/files.h"
#include "site/walk.h"
#include "sitefiles/included.h"

namespace plim::site {

std::string Fingerprint(const std::string& folder) {
  auto root = fsafe::Root::open(folder);
  if (!root) return root.error().message();
  Sha256 digest;
  auto st = walk(*root, ".", [&](const std::string& path, mode_t type) -> Result<WalkStep> {
    if (!sitefiles::Included(path)) return WalkStep::kSkipDir;
    if (type == S_IFLNK) return failf("symlink: {}", path);
    if (type != S_IFDIR && type != S_IFREG) return failf("unsupported file: {}", path);
    digest.update(quote(path));
    digest.update(type == S_IFDIR ? ":d---------;" : ":----------;");
    if (type == S_IFREG) {
      auto bytes = fsafe::read_file_bounded(*root, path);
      if (!bytes) return fail(bytes.error());
      digest.update(std::to_string(bytes->size()));
      digest.update(":");
      digest.update(*bytes);
    }
    return WalkStep::kContinue;
  });
  if (!st) digest.update(st.error().message());
  auto d = digest.finish();
  return hex_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

}  // namespace plim::site
