// Choosing the current branch's destination for deploy and https: the saved one, or one
// asked for (with proposals derived from the folder, the branch and the main branch) and
// saved.
#pragma once

#include <ostream>
#include <set>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "deploycfg/settings.h"
#include "remote/command.h"

namespace plim::deploycfg {

struct SelectRequest {
  std::string folder;           // the site folder
  std::set<std::string> given;  // option names on the command line: name, email, https,
                                // domain, target, agree-tos, expected-ips, www-redirect
  DeploySettings values;        // the values of those options
  bool configure = false;       // confirm and change saved settings
  bool https_mode = false;      // the https command: the destination must use HTTPS
  int in = 0;                   // the terminal the questions read
  remote::Runner run;           // for git
};

// The destination of the current branch (remote::current_git, non-strict), with `branch`
// set. Saved settings are returned as they are unless `configure` is set; a saved target
// without a user gets one asked for and saved. Otherwise every question is asked with the
// current values as defaults, the result is checked with validate_mapping and saved.
// Errors: "branch %s has a saved destination; use -configure to confirm and save changes",
// "HTTPS is disabled for branch %s; use plim https -configure", the mapping rules, prompt
// errors (nothing is saved), the context's error, and read and write errors.
Result<DeploySettings> select_deployment(const Context& ctx, const SelectRequest& req,
                                         std::ostream& out);

// The proposals for a branch's first use: the site name from the folder's base name and the
// branch, and the subdomain of the main branch's single domain.
std::string proposed_name(std::string_view folder_base, std::string_view branch);
std::string proposed_domain(std::string_view branch, std::string_view main_domain);

}  // namespace plim::deploycfg
