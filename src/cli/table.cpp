// The command table: names, help texts, options and handlers, in dispatch order.
#include <algorithm>

#include "cli/command.h"
#include "cli/handlers.h"

namespace plim::cli {
namespace {

using K = OptionKind;

// Each option has a name, a kind, a default written as text and a help line. The integer port
// defaults to "3000".
constexpr OptionDef kDevOptions[] = {
    {"port", K::kInt, "3000", "local HTTP port (0 selects an available port)"},
};
// Both flags default to false; nothing in this table stops both from being given.
constexpr OptionDef kPullOptions[] = {
    {"snips-only", K::kBool, "false", "pull only snips"},
    {"theme-only", K::kBool, "false", "pull only theme"},
};
constexpr OptionDef kRollbackOptions[] = {
    {"list", K::kBool, "false", "list retained releases"},
};
constexpr OptionDef kUpdateServerOptions[] = {
    {"recover", K::kBool, "false", "restore executable after an interrupted upgrade"},
};
// Shared by deploy and https. Defaults are text even for booleans: www-redirect starts as "true",
// the other flags as "false", and the strings as empty. expected-ips reaches the destination
// request split at commas, with the pieces trimmed.
constexpr OptionDef kDeployOptions[] = {
    {"target", K::kString, "", "SSH target (user@host or SSH alias)"},
    {"domain", K::kString, "", "comma-separated hostnames or HTTP IPv4 addresses"},
    {"name", K::kString, "", "stable site identifier (suggested from directory and branch)"},
    {"https", K::kBool, "false", "enable automatic HTTPS"},
    {"email", K::kString, "", "Let's Encrypt contact email"},
    {"agree-tos", K::kBool, "false",
     "accept Let's Encrypt terms: https://letsencrypt.org/repository/"},
    {"www-redirect", K::kBool, "true", "redirect WWW to the primary domain"},
    {"configure", K::kBool, "false",
     "confirm and save changes to this branch's deployment settings"},
    {"with-snips", K::kBool, "false", "also publish reviewed snip changes (pull first)"},
    {"with-theme", K::kBool, "false", "also publish reviewed theme changes (pull first)"},
    {"expected-ips", K::kString, "", "expected DNS destination IPs for NAT or proxy setups"},
};

// The `new` row has an empty option table, so --starter, -s and --skip-git are not parsed from an
// option table.
constexpr std::string_view kNewHelp =
    "Usage: plim new [--starter|-s] <site-name> [--skip-git]\n"
    "\n"
    "Creates a clean site and starts a Git repository on main.\n"
    "Use --starter or -s for example pages and team content.\n"
    "Use --skip-git to leave Git setup to you.\n";
constexpr std::string_view kResetHelp =
    "Usage: plim reset\n"
    "\n"
    "Reset this local site to a clean layout and homepage.\n"
    "Replaces content, uploads, customizations and settings after confirmation.\n"
    "Keeps Git history and a private sibling backup. Never changes the remote site.\n";
// Ends with an Options heading, as do the deploy and https texts; those three commands have option
// tables.
constexpr std::string_view kDevHelp =
    "Usage: plim dev [options]\n"
    "\n"
    "Start the local development server from your site folder.\n"
    "Asks for a site name once, then offers optional owner setup.\n"
    "New sites preview email in your browser without sending.\n"
    "Changes reload automatically.\n"
    "\n"
    "Options\n";
constexpr std::string_view kStatusHelp =
    "Usage: plim status\n"
    "\n"
    "Check the current site's configuration, templates, and content.\n"
    "Run this command from your site folder.\n";
constexpr std::string_view kAdminHelp =
    "Usage: plim admin [email]\n"
    "\n"
    "Add an owner and set up email if needed. Local access updates automatically.\n"
    "View or remove owners in admin.emails in .plim.config.json.\n"
    "Commit and deploy to apply live changes. No invitation is sent.\n";
constexpr std::string_view kEmailHelp =
    "Usage: plim email\n"
    "       plim email preview <sign-in|contact>\n"
    "\n"
    "Set up Resend delivery, or print a sample HTML email without sending it.\n"
    "Templates live in mailers/. Setup saves credentials in .env.\n"
    "Contact settings need a dev restart.\n";
constexpr std::string_view kPullHelp =
    "Usage: plim pull [--snips-only | --theme-only]\n"
    "\n"
    "Pull live snips and theme into your local site. Stop dev first.\n"
    "Review and commit changes afterwards. Configuration and sessions stay local.\n";
constexpr std::string_view kSetupHelp =
    "Usage: plim setup\n"
    "\n"
    "Install Plim on your server over SSH.\n"
    "You will be asked for the server address.\n";
constexpr std::string_view kDeployHelp =
    "Usage: plim deploy [options]\n"
    "\n"
    "Configure the current Git branch's destination and publish it.\n"
    "Use -configure to edit saved settings in .plim.config.json.\n"
    "Deployment requires a clean, committed Git repository.\n"
    "\n"
    "Options\n";
constexpr std::string_view kHttpsHelp =
    "Usage: plim https [options]\n"
    "\n"
    "Configure the current Git branch's destination and publish it.\n"
    "Use -configure to edit saved settings in .plim.config.json.\n"
    "Deployment requires a clean, committed Git repository.\n"
    "\n"
    "Options\n";
constexpr std::string_view kRollbackHelp =
    "Usage: plim rollback [--list] [release-id]\n"
    "\n"
    "Restore previous code for this branch. Keep live snips and theme.\n"
    "Without an ID, use the preceding release. Confirmation is required.\n";
constexpr std::string_view kBackupHelp =
    "Usage: plim backup <backup-file>\n"
    "\n"
    "Use this branch's saved destination. Backups include code, snips and theme,\n"
    "not credentials, certificates or sessions. Restore replaces live site data\n"
    "after confirmation. Backup refuses to overwrite an existing file.\n";
constexpr std::string_view kRestoreHelp =
    "Usage: plim restore <backup-file>\n"
    "\n"
    "Use this branch's saved destination. Backups include code, snips and theme,\n"
    "not credentials, certificates or sessions. Restore replaces live site data\n"
    "after confirmation. Backup refuses to overwrite an existing file.\n";
constexpr std::string_view kUpdateServerHelp =
    "Usage: plim update-server [--recover]\n"
    "\n"
    "Update this branch's server using the bundled executable. All its sites\n"
    "restart briefly. Configuration, credentials and site data are preserved.\n"
    "No automatic format migration or service-unit changes.\n";
// PLIM_RELEASE_HOST must expand to a string literal, because adjacent literals are joined at
// compile time into this one constant.
constexpr std::string_view kUpdateHelp =
    "Usage: plim update\n"
    "\n"
    "Download and verify the latest CLI from "  // the release site host, a build setting
    PLIM_RELEASE_HOST
    ".\n"
    "Updates this executable and its bundled servers, without changing remote servers.\n"
    "No site folder is required.\n";
constexpr std::string_view kVersionHelp =
    "Usage: plim version\n"
    "\n"
    "Show the installed version.\n";

// Short names for the two help modes in the table: rollback and update-server use kStdout, and
// every other command uses kAsRequested.
constexpr auto kAsRequested = ParserHelp::kAsRequested;
constexpr auto kStdout = ParserHelp::kStdout;

// Each row gives the accepted words, the help text, the option table, a flag, the help mode and
// the handler. The flag is true only for dev, deploy and https. help has an empty help text and
// answers to help, --help and -h. deploy and https share a handler and option table, and backup
// and restore share a handler with no options. run passes the handler an Invocation that carries
// the matched row. Row order is dispatch order: a word listed in an earlier row wins.
const Command kCommands[] = {
    {{"help", "--help", "-h"}, "", {}, false, kAsRequested, handle_help},
    {{"version", "--version"}, kVersionHelp, {}, false, kAsRequested, handle_version},
    {{"new"}, kNewHelp, {}, false, kAsRequested, handle_new},
    {{"dev"}, kDevHelp, kDevOptions, true, kAsRequested, handle_dev},
    {{"status"}, kStatusHelp, {}, false, kAsRequested, handle_status},
    {{"admin"}, kAdminHelp, {}, false, kAsRequested, handle_admin},
    {{"email"}, kEmailHelp, {}, false, kAsRequested, handle_email},
    {{"pull"}, kPullHelp, kPullOptions, false, kAsRequested, handle_pull},
    {{"setup"}, kSetupHelp, {}, false, kAsRequested, handle_setup},
    {{"deploy"}, kDeployHelp, kDeployOptions, true, kAsRequested, handle_deploy},
    {{"https"}, kHttpsHelp, kDeployOptions, true, kAsRequested, handle_deploy},
    {{"rollback"}, kRollbackHelp, kRollbackOptions, false, kStdout, handle_rollback},
    {{"backup"}, kBackupHelp, {}, false, kAsRequested, handle_backup_or_restore},
    {{"restore"}, kRestoreHelp, {}, false, kAsRequested, handle_backup_or_restore},
    {{"update-server"},
     kUpdateServerHelp,
     kUpdateServerOptions,
     false,
     kStdout,
     handle_update_server},
    {{"update"}, kUpdateHelp, {}, false, kAsRequested, handle_update},
    {{"reset"}, kResetHelp, {}, false, kAsRequested, handle_reset},
};

}  // namespace

// Returns the table in its fixed order; the span points at static storage, so it stays valid for
// the whole run.
std::span<const Command> commands() { return kCommands; }

// Matching is exact and case-sensitive: "update" finds only the update row, never update-server,
// and "Deploy" finds nothing. On a null result, run prints the overview on the error stream and
// returns the usage code.
const Command* find_command(std::string_view word) {
  if (word.empty()) return nullptr;  // the empty slots of `names` never match
  for (const Command& command : kCommands) {
    if (std::ranges::find(command.names, word) != command.names.end()) return &command;
  }
  return nullptr;
}

}  // namespace plim::cli
