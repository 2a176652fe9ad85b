// Which paths of a site folder belong to the site.
//
// One rule, used by loading, fingerprinting, watching and release packing: the public
// folder site/, the mail templates, the content file and the developer data, media and icon
// folders under plim/, and the configuration file. Hidden paths, documentation and private
// runtime files are never included.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace plim::sitefiles {

// `path` is relative to the site folder, written with "/". Invalid paths are not included.
bool Included(std::string_view path);

// The configuration shipped to a server: the top-level object without its "deploy" key,
// keys in ascending order, two-space indentation, one final line break. Fails with
// ".plim.config.json must be a valid object" for anything but a JSON object.
Result<std::string> RuntimeConfig(std::string_view config);

}  // namespace plim::sitefiles
