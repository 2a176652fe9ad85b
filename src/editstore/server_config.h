// The server configuration that names the active files of each site (managed mode).
//
// A JSON object whose members "Sites", "Content" and "Themes" (names matched without regard to
// ASCII case) each map a site key to a path. It confirms an edit store as active when one key
// has the store's site folder and content file (compared after lexical cleaning) and exactly
// its theme path (a key without a theme counts as the empty path).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plim::editstore {

struct ServerConfig {
  std::map<std::string, std::string> sites;    // site key -> site folder
  std::map<std::string, std::string> content;  // site key -> content file
  std::map<std::string, std::string> themes;   // site key -> theme stylesheet
};

// Decodes the configuration. Other members are ignored; a member given twice (in any case)
// adds its entries to the earlier one's, later entries replacing earlier ones; a null map is
// empty and a null path is "". Errors: JSON syntax errors, "server configuration must be an
// object", "server configuration: %s must map site keys to paths".
Result<ServerConfig> parse_server_config(std::string_view bytes);

// True when some site key names exactly these files (see above).
bool confirms(const ServerConfig& config, std::string_view root, std::string_view content_path,
              std::string_view theme_path);

}  // namespace plim::editstore
