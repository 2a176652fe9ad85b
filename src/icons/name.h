// Icon names, the fixed facts of the icon set, and the two icon errors callers tell apart.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plim::icons {

// The version of the icon set whose drawings the cache holds and the downloads fetch.
inline constexpr std::string_view kLucideVersion = "1.47.0";
// The per-site cache folder, relative to the site folder.
inline constexpr std::string_view kCacheDir = "plim/icons";
inline constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
// The largest SVG the sanitiser reads, and the largest download.
inline constexpr size_t kMaxSvgBytes = 65536;

// Lower-case kebab case ("arrow-right", "x", "list-ordered"), at most 80 characters.
bool valid_icon_name(std::string_view name);

// "plim/icons/<name>.svg" for a valid name.
std::string cache_path(std::string_view name);

// Detail of the missing-icon error: the icon has no cache file.
struct MissingIcon {
  std::string name;
};
// "icon %q is not cached; run plim dev to download it into plim/icons/".
Error missing_icon_error(std::string_view name);
// The name when `err` is a missing-icon error.
const MissingIcon* as_missing(const Error& err);

// Detail of the invalid-icon error: a downloaded icon failed the sanitiser. Its message is
// the sanitiser's.
struct InvalidIcon {};
Error invalid_icon_error(const Error& cause);
bool is_invalid_icon(const Error& err);

}  // namespace plim::icons
