// One branch's deployment destination and the deploy object that maps branches to them.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace plim::deploycfg {

struct DeploySettings {
  bool with_snips = false;    // this run also publishes reviewed snip changes (not stored)
  bool with_theme = false;    // this run also publishes reviewed theme changes (not stored)
  std::string target;         // "target": host, IP, SSH alias or user@host
  std::string domain;         // "domain": comma-separated; the first is the primary domain
  std::string name;           // "name": stable site identifier on the server
  bool https = false;         // "https"
  std::string email;          // "email": certificate contact address
  bool agree_tos = false;     // "agree_tos"
  bool www_redirect = false;  // "www_redirect": also serve and redirect www.
  std::vector<std::string> expected_ips;  // "expected_ips", omitted when empty
  std::string branch;                     // the branch these were selected for (not stored)

  // The hostnames of `domain`, then "www." + domain when www_redirect is set.
  [[nodiscard]] std::vector<std::string> domains() const;
};

using DeploymentMap = std::map<std::string, DeploySettings>;

}  // namespace plim::deploycfg
