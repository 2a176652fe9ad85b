// The load that fills the icon cache: used by dev (through the editing load) and its reloads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "site/load.h"
#include "site/project.h"

namespace plim::site {

// At most this many icons are downloaded per load; the rest wait for the next start.
inline constexpr size_t kMaxIconDownloads = 256;

// Loads the site; when templates use icons that are not cached, downloads them (in ascending
// name order, at most kMaxIconDownloads, from icons::icon_source_from_env()) and loads again.
// The result's warnings are then one per icon still missing: its message followed by
// " (" + the download error + ")" when a download failed, or "download limit reached;
// restart dev to retry" for icons past the limit. Network and HTTP failures never fail the
// load. Errors: the context's error when it ends (checked before the load and around each
// download), the load's error, or "%s: %w" (the icon's missing-icon message, the sanitiser's
// error) for an icon that downloads but is not a valid icon.
Result<std::shared_ptr<const Project>> load_dev(const Context& ctx, const std::string& folder,
                                                const LoadOptions& opts = {});

}  // namespace plim::site
