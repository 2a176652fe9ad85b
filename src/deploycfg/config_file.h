// Reading and saving the deploy object of .plim.config.json.
#pragma once

#include <string>

#include <boost/json/value.hpp>

#include "base/error.h"
#include "deploycfg/settings.h"

namespace plim::deploycfg {

// The destinations saved in `folder`'s configuration: empty without the file, without a
// "deploy" key or with null "branches". Errors: the JSON parse error unchanged,
// ".plim.config.json must be an object" (null or another type), and ".plim.config.json: %w"
// for a deploy value that does not decode strictly (unknown keys at every level, wrong
// types), and read errors.
Result<DeploymentMap> read_deployment_config(const std::string& folder);

// Replaces the "deploy" member with `map`, keeping every other top-level member as written
// (re-sorted and re-indented), atomically. The file must exist and hold a JSON object:
// ".plim.config.json must be a valid object".
Status save_deployment_config(const std::string& folder, const DeploymentMap& map);

// The canonical JSON of a deploy object (compact; save re-indents it).
std::string encode_deployment(const DeploymentMap& map);

// The deploy value decoded strictly; errors as read_deployment_config's without the prefix.
Result<DeploymentMap> decode_deployment(const boost::json::value& deploy);

}  // namespace plim::deploycfg
