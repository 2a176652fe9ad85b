// Loading a site folder into an immutable Project.
//
// Loading is a full validation and changes nothing on disk. It stops at the first error and
// returns it; errors carry the offending path, and template and JSON errors are source
// errors with file and line.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "site/project.h"

namespace plim::site {

struct LoadOptions {
  std::string media_root;  // empty: <Root>/plim/media
  bool sync_only = false;
  bool snips_updated = false;  // becomes Project::SnipsUpdated (set by the editing load)
};

// The plain load: never downloads or rewrites anything.
Result<std::shared_ptr<const Project>> load(const std::string& folder,
                                            const LoadOptions& opts = {});

}  // namespace plim::site
