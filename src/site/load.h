// Loading a site folder into an immutable Project.
//
// Loading is a full validation and changes nothing on disk. It stops at the first error and
// returns it; errors carry the offending path, and template and JSON errors are source
// errors with file and line.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "site/fingerprint.h"
#include "site/project.h"

namespace plim::site {

struct LoadOptions {
  std::string media_root;  // empty: <Root>/plim/media
  bool sync_only = false;
  bool snips_updated = false;  // becomes Project::snips_updated (set by the editing load)
  // Why an icon could not be downloaded, by name; its missing-icon warning ends in " (why)".
  std::map<std::string, std::string> icon_errors = {};
  // The content to load instead of plim/snips.json (the edit store validates a save with it).
  std::shared_ptr<const snips::Store> content = nullptr;
  // The text to serve as the asset /css/theme.css (file site/css/theme.css) instead of the
  // file on disk; more than 131072 bytes fails with "theme too large".
  std::optional<std::string> theme = std::nullopt;
  // The folder as read_folder read it for this load, under the lock the load runs under (so
  // that nothing this process writes can have changed it since): its fingerprint becomes the
  // signature and its bytes stand in for the files, which are then not read again. The load
  // moves the bytes out. Null: the load reads the folder itself.
  FolderRead* folder_read = nullptr;
};

// The plain load: never downloads or rewrites anything. With `content` or `theme` set it is
// the load with media: the given content and theme stand in for the files of the folder.
Result<std::shared_ptr<const Project>> load(const std::string& folder,
                                            const LoadOptions& opts = {});

}  // namespace plim::site
