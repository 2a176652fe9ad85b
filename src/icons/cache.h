// The per-site icon cache: plim/icons/<name>.svg, each file the licence comment of the icon
// set followed by the normalised SVG of one icon.
//
// Cache files are read through the site's confined root and always sanitised again, so a
// hand-edited file can never put more than shapes into a page.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "fsafe/root.h"

namespace plim::icons {

// The ISC licence text of the icon set, built into the executable.
std::string_view lucide_licence();

// The bytes of a cache file for a sanitised body: "<!-- Lucide 1.47.0", a line break, the
// licence with every "--" written as "- - ", a line break, "-->", a line break, the
// standard root element, the body, "</svg>" and a line break.
std::string cache_file(std::string_view body);

// The sanitised body of plim/icons/<name>.svg below the site folder `site` (`name` must be
// valid). A file that does not exist gives the missing-icon error; any other read failure or
// a file that fails the sanitiser gives "cached icon %q: %w".
Result<std::string> read_cached_icon(const fsafe::Root& site, std::string_view name);

// Opens plim/icons below the site folder, creating plim and plim/icons (mode 0755) as needed.
// Errors: "icon cache directory must not be a symlink: %s" when either is a link or not a
// directory, "icon cache directory changed during open" when what was opened is not what
// was examined, or the system error.
Result<fsafe::Root> open_cache_dir(const fsafe::Root& site);

// Writes `file` (cache_file of a checked body) atomically as plim/icons/<name>.svg, after
// open_cache_dir.
Status write_cache_file(const fsafe::Root& site, std::string_view name, std::string_view file);

}  // namespace plim::icons
