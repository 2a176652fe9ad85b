// The work behind each command, called by the command handlers once the command line has been
// checked. Each function gets exactly what the command line said and the run's streams, does
// the command's work in the current directory and returns its error; the handler prints the
// error as the failure line. Output meant for the user goes to `io.out`; prompts read `io.in`.
//
// Work that this build does not contain yet fails with "<command> is not available in this
// build yet" (work_unavailable.cpp); each function is replaced by its real implementation.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cli/command.h"

namespace plim::cli {

// `new`: creates the site folder `./<name>` (clean or with the starter pages) and, unless
// `skip_git`, starts a Git repository on main.
struct NewSiteRequest {
  std::string name;  // matches ^[A-Za-z0-9][A-Za-z0-9_-]*$
  bool starter = false;
  bool skip_git = false;
};
Status create_new_site(const Context& ctx, const NewSiteRequest& request, const Streams& io);

// `reset`: replaces the current site folder's contents with a clean site after confirmation.
Status reset_site(const Context& ctx, const Streams& io);

// `dev`: runs the development server on 127.0.0.1:`port` (0 picks a free port) until the
// context ends; an ended context is a normal stop.
Status run_dev_server(const Context& ctx, int port, const Streams& io);

// `admin [email]`: adds an owner address to the site (asking for it when `email` is empty),
// then offers email setup when mail is not configured.
Status add_owner(const Context& ctx, std::string_view email, const Streams& io);

// `email`: the interactive local email setup.
Status set_up_local_email(const Context& ctx, const Streams& io);

// `email preview <kind>`: prints the HTML body of the sample message `kind` ("sign-in" or
// "contact") rendered from the site's templates.
Status preview_email(const Context& ctx, std::string_view kind, const Streams& io);

// `pull`: brings live snips and theme back into the local site.
Status pull_live(const Context& ctx, bool snips_only, bool theme_only, const Streams& io);

// `setup`: installs the server program on a server over SSH.
Status set_up_server(const Context& ctx, const Streams& io);

enum class DeployMode { kDeploy, kHttps };

// What `deploy` and `https` pass to the destination choice.
struct DestinationRequest {
  DeployMode mode = DeployMode::kDeploy;
  std::string target;
  std::string domain;
  std::string name;
  std::string email;
  bool https = false;
  bool agree_tos = false;
  bool www_redirect = true;
  std::vector<std::string> expected_ips;  // the option split at commas, pieces trimmed
  bool configure = false;
  // Options given on the command line, except configure, with-snips and with-theme.
  std::set<std::string> given;
};

// The branch's destination chosen for a deploy run. The destination fields belong to the
// destination choice; the front end sets only the two publish flags.
struct DeploySettings {
  bool with_snips = false;
  bool with_theme = false;
};

// Chooses (or asks for and saves) the current branch's destination.
Result<DeploySettings> choose_destination(const Context& ctx, const DestinationRequest& request,
                                          const Streams& io);
// Publishes the committed branch (or only configures HTTPS in kHttps mode).
Status deploy(const Context& ctx, const DeploySettings& settings, DeployMode mode,
              const Streams& io);

// `rollback`: lists retained releases (`list`) or restores the release `release_id` (the
// preceding release when empty).
Status rollback(const Context& ctx, std::string_view release_id, bool list, const Streams& io);

// `backup` / `restore` with the local backup file path.
Status backup_site(const Context& ctx, std::string_view path, const Streams& io);
Status restore_site(const Context& ctx, std::string_view path, const Streams& io);

// `update-server`: upgrades the branch's server program (`recover` after an interrupted one).
Status update_server(const Context& ctx, bool recover, const Streams& io);

// `update`: replaces this executable with a verified newer release than `version`.
Status self_update(const Context& ctx, std::string_view version, const Streams& io);

}  // namespace plim::cli
