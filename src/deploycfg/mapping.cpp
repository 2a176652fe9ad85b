/*
 * Checks one branch's destination on its own (target text, release options, WWW redirect, expected
 * IPs) and then against every other branch of the map. The first failure is returned, and an empty
 * Status means the settings pass.
 */
#include "deploycfg/mapping.h"

#include <algorithm>

#include "admin/options.h"
#include "base/text.h"
#include "host/host.h"
#include "remote/target.h"

namespace plim::deploycfg {

Status validate_mapping(const std::string& branch, const DeploymentMap& map,
                        const DeploySettings& settings) {
  if (auto t = remote::target_name(settings.target); !t) return fail(t.error());
  admin::Options opts;
  opts.archive = "snapshot";  // a placeholder, so that the site-name rule applies
  opts.name = settings.name;
  opts.domains = settings.domains();
  opts.https = settings.https;
  opts.email = settings.email;
  opts.agree_tos = settings.agree_tos;
  if (auto st = opts.validate(); !st) return st;
  if (settings.www_redirect &&
      (host::is_ip(settings.domain) || settings.domain.find(',') != std::string::npos ||
       has_prefix(settings.domain, "www."))) {
    return fail("WWW redirect requires one primary domain without the www prefix");
  }
  for (const auto& ip : settings.expected_ips) {
    if (!host::is_ip(ip)) return failf("invalid expected IP {}", quote(ip));
  }
  auto mine = settings.domains();
  for (const auto& [other_branch, other] : map) {
    if (other_branch == branch) continue;
    if (other.target == settings.target && other.name == settings.name) {
      return failf("site name {} on {} already belongs to branch {}", settings.name,
                   settings.target, other_branch);
    }
    auto theirs = other.domains();
    for (const auto& d : mine) {
      if (std::find(theirs.begin(), theirs.end(), d) != theirs.end()) {
        return failf("hostname {} already belongs to branch {}", d, other_branch);
      }
    }
  }
  return {};
}

}  // namespace plim::deploycfg
