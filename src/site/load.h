// Loading a site folder into an immutable Project.
//
// Loading is a full validation and changes nothing on disk. It stops at the first error and
// returns it; errors carry the offending path, and template and JSON errors are source
// errors with file and line.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/error.h"
#include "site/project.h"

namespace plim::site {

struct LoadOptions {
  std::string media_root;  // empty: <Root>/plim/media
  bool sync_only = false;
  bool snips_updated = false;  // becomes Project::SnipsUpdated (set by the editing load)
  // Why an icon could not be downloaded, by name; its missing-icon warning ends in " (why)".
  std::map<std::string, std::string> icon_errors = {};
};

// The plain load: never downloads or rewrites anything.
Result<std::shared_ptr<const Project>> load(const std::string& folder,
                                            const LoadOptions& opts = {});

}  // namespace plim::site
