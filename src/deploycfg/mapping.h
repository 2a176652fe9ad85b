// The rules a branch's destination must satisfy on its own and against the other branches.
#pragma once

#include <string>

#include "base/error.h"
#include "deploycfg/settings.h"

namespace plim::deploycfg {

// Checks `settings` for `branch` against the other branches of `map`, first failure wins:
// the target rules (remote::target_name), the deployment options of a release with this
// name, domains, HTTPS choice, email and terms (admin::Options::validate), "WWW redirect
// requires one primary domain without the www prefix", "invalid expected IP %q", "site name
// %s on %s already belongs to branch %s" (same target text and name), "hostname %s already
// belongs to branch %s".
Status validate_mapping(const std::string& branch, const DeploymentMap& map,
                        const DeploySettings& settings);

}  // namespace plim::deploycfg
