/*
 * Loads the site once, and when templates used icons that are not cached, downloads each missing
 * icon and loads the folder again so the second load reads the new cache files. Download failures
 * that do not end the load become that load's icon_errors.
 */
#include "site/load_dev.h"

#include "icons/download.h"
#include "icons/name.h"

namespace plim::site {

Result<std::shared_ptr<const Project>> load_dev(const Context& ctx, const std::string& folder,
                                                const LoadOptions& opts) {
  if (auto e = ctx.err()) return fail(*e);
  auto first = load(folder, opts);
  if (!first || (*first)->missing_icons.empty()) return first;

  auto source = icons::icon_source_from_env();
  LoadOptions again = opts;
  again.folder_read = nullptr;  // the downloads changed the folder
  size_t tried = 0;
  for (const auto& [name, message] : (*first)->missing_icons) {
    // tried counts every missing icon, so those past kMaxIconDownloads are recorded as errors
    // instead of being downloaded.
    if (tried++ >= kMaxIconDownloads) {
      again.icon_errors[name] = "download limit reached; restart dev to retry";
      continue;
    }
    if (auto e = ctx.err()) return fail(*e);
    if (!source) {
      again.icon_errors[name] = source.error().message();
      continue;
    }
    auto st = icons::download_icon(ctx, (*first)->root, name, *source);
    if (auto e = ctx.err()) return fail(*e);
    if (st) continue;
    // Only an icon that downloads but is not valid fails the whole load; other download errors
    // become warnings.
    if (icons::is_invalid_icon(st.error())) return fail(wrap(st.error(), message));
    again.icon_errors[name] = st.error().message();
  }
  first->reset();  // the first project's assets and pages are not needed any more
  return load(folder, again);
}

}  // namespace plim::site
