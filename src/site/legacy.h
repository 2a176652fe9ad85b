// Developer-managed JSON data objects of plim/snips/ and plim/data/.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "base/error.h"
#include "fsafe/root.h"

namespace plim::site {

// Reads every "<name>.json" file of `dir` (below root) into `out`. A missing directory is
// not an error; other entries are ignored. Errors: "invalid %s name %q" (kind, name),
// "duplicate legacy snip/data name %q", JSON read errors, "%s %s must contain a JSON object".
Status read_legacy_dir(const fsafe::Root& root, std::string_view dir, std::string_view kind,
                       boost::json::object& out);

}  // namespace plim::site
