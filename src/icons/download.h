// Downloading icons from the package CDN into a site's icon cache.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace plim::icons {

// The public CDN serving the icon package: an icon is at
// <base>/lucide-static@1.47.0/icons/<name>.svg.
inline constexpr std::string_view kDefaultIconCdn = "https://cdn.jsdelivr.net/npm";
// The environment variable that replaces the base address.
inline constexpr std::string_view kIconCdnVariable = "PLIM_ICON_CDN_URL";

// Where icons come from and how long one download may take.
struct IconSource {
  std::string base_url = std::string(kDefaultIconCdn);  // no trailing "/"
  std::chrono::milliseconds timeout{15000};
};

// A source for a base address: https://, or http:// only for a loopback host (127.0.0.0/8,
// ::1, localhost), with no user information, query or fragment; trailing "/" are dropped.
// Error: "PLIM_ICON_CDN_URL must be an https:// address (http:// only for a loopback host): %q".
Result<IconSource> icon_source(std::string_view base_url);
// The source of this process: PLIM_ICON_CDN_URL when set and not empty, else the default.
Result<IconSource> icon_source_from_env();

// Fetches icon `name`, checks it and stores it as plim/icons/<name>.svg in the site folder
// `folder`. Errors (exact texts where given):
//   "invalid icon name %q"
//   the fetch errors of fetch.h ("icon source redirects are not allowed",
//     "download exceeds 65536 bytes", the context's error, "GET %s: %s")
//   "Lucide 1.47.0: HTTP %d for icons/<name>.svg"   any status but 200
//   the invalid-icon error (name.h) when the icon or its cache file fails the sanitiser
//   the cache directory and write errors of cache.h
Status download_icon(const Context& ctx, const std::string& folder, std::string_view name,
                     const IconSource& source);

}  // namespace plim::icons
