// The exact texts the command line prints, written out byte for byte.
#pragma once

#include <string>

namespace plim::e2e::texts {

// The banner sets the name between nine underscores and nine overline characters written as
// escapes; descriptions start in one column, so renaming a command may mean adjusting the padding
// of every row.
inline const std::string kOverview =
    "_________\n"
    " PlimCMS\n"
    "\u203E\u203E\u203E\u203E\u203E\u203E\u203E\u203E\u203E\n"
    "Small websites. Plain HTML. Editable content.\n"
    "\n"
    "Usage\n"
    "  plim <command>\n"
    "\n"
    "Build your site\n"
    "  new <site-name>  Create a new site\n"
    "  reset            Reset this local site to a clean start\n"
    "  dev              Start the local development server\n"
    "  status           Check your site for errors\n"
    "  admin [email]    Add an owner who can edit content\n"
    "  email            Set up email delivery\n"
    "\n"
    "Publish your site\n"
    "  pull             Bring live snips and theme into your local site\n"
    "  setup            Install Plim on your server\n"
    "  deploy           Publish the current Git branch\n"
    "  rollback         Restore previous code, keeping live content\n"
    "  backup           Download a complete site backup\n"
    "  restore          Restore a site backup after confirmation\n"
    "  update-server    Update the server without resetting sites\n"
    "  https            Configure HTTPS for your site\n"
    "\n"
    "Other commands\n"
    "  update           Update this CLI and its bundled servers\n"
    "  version          Show the installed version\n"
    "  help             Show this help\n"
    "\n"
    "Get started\n"
    "  plim new my-site\n"
    "  cd my-site\n"
    "  plim dev\n"
    "\n"
    "Command details\n"
    "  plim <command> --help\n"
    "\n";

// Every help text ends with an empty line, the body followed by a second newline; tests compare
// these byte for byte, so a trailing space or a missing newline fails them.
inline const std::string kNewHelp =
    "Usage: plim new [--starter|-s] <site-name> [--skip-git]\n"
    "\n"
    "Creates a clean site and starts a Git repository on main.\n"
    "Use --starter or -s for example pages and team content.\n"
    "Use --skip-git to leave Git setup to you.\n"
    "\n";

inline const std::string kResetHelp =
    "Usage: plim reset\n"
    "\n"
    "Reset this local site to a clean layout and homepage.\n"
    "Replaces content, uploads, customizations and settings after confirmation.\n"
    "Keeps Git history and a private sibling backup. Never changes the remote site.\n"
    "\n";

// The option block puts two spaces before the option name and its type, then four spaces and a tab
// before the description; the dev tests rely on the port value 0 described here.
inline const std::string kDevHelp =
    "Usage: plim dev [options]\n"
    "\n"
    "Start the local development server from your site folder.\n"
    "Asks for a site name once, then offers optional owner setup.\n"
    "New sites preview email in your browser without sending.\n"
    "Changes reload automatically.\n"
    "\n"
    "Options\n"
    "  -port int\n"
    "    \tlocal HTTP port (0 selects an available port) (default 3000)\n"
    "\n";

inline const std::string kStatusHelp =
    "Usage: plim status\n"
    "\n"
    "Check the current site's configuration, templates, and content.\n"
    "Run this command from your site folder.\n"
    "\n";

inline const std::string kAdminHelp =
    "Usage: plim admin [email]\n"
    "\n"
    "Add an owner and set up email if needed. Local access updates automatically.\n"
    "View or remove owners in admin.emails in .plim.config.json.\n"
    "Commit and deploy to apply live changes. No invitation is sent.\n"
    "\n";

// Two usage lines, the second indented so its command lines up under the first one's.
inline const std::string kEmailHelp =
    "Usage: plim email\n"
    "       plim email preview <sign-in|contact>\n"
    "\n"
    "Set up Resend delivery, or print a sample HTML email without sending it.\n"
    "Templates live in mailers/. Setup saves credentials in .env.\n"
    "Contact settings need a dev restart.\n"
    "\n";

// The two pull options are shown as alternatives inside one bracket, so at most one is expected
// per run.
inline const std::string kPullHelp =
    "Usage: plim pull [--snips-only | --theme-only]\n"
    "\n"
    "Pull live snips and theme into your local site. Stop dev first.\n"
    "Review and commit changes afterwards. Configuration and sessions stay local.\n"
    "\n";

inline const std::string kSetupHelp =
    "Usage: plim setup\n"
    "\n"
    "Install Plim on your server over SSH.\n"
    "You will be asked for the server address.\n"
    "\n";

// Shared by deploy and https, with only the command on the usage line varying, so the https help
// still lists the -https option; options appear in name order with the same spacing as kDevHelp.
inline std::string DeployHelp(const std::string& command) {
  return "Usage: plim " + command +
         " [options]\n"
         "\n"
         "Configure the current Git branch's destination and publish it.\n"
         "Use -configure to edit saved settings in .plim.config.json.\n"
         "Deployment requires a clean, committed Git repository.\n"
         "\n"
         "Options\n"
         "  -agree-tos\n"
         "    \taccept Let's Encrypt terms: https://letsencrypt.org/repository/\n"
         "  -configure\n"
         "    \tconfirm and save changes to this branch's deployment settings\n"
         "  -domain string\n"
         "    \tcomma-separated hostnames or HTTP IPv4 addresses\n"
         "  -email string\n"
         "    \tLet's Encrypt contact email\n"
         "  -expected-ips string\n"
         "    \texpected DNS destination IPs for NAT or proxy setups\n"
         "  -https\n"
         "    \tenable automatic HTTPS\n"
         "  -name string\n"
         "    \tstable site identifier (suggested from directory and branch)\n"
         "  -target string\n"
         "    \tSSH target (user@host or SSH alias)\n"
         "  -with-snips\n"
         "    \talso publish reviewed snip changes (pull first)\n"
         "  -with-theme\n"
         "    \talso publish reviewed theme changes (pull first)\n"
         "  -www-redirect\n"
         "    \tredirect WWW to the primary domain (default true)\n"
         "\n";
}

inline const std::string kRollbackHelp =
    "Usage: plim rollback [--list] [release-id]\n"
    "\n"
    "Restore previous code for this branch. Keep live snips and theme.\n"
    "Without an ID, use the preceding release. Confirmation is required.\n"
    "\n";

// Shared by backup and restore, which differ only in the usage line; the body describes both
// commands at once.
inline std::string BackupHelp(const std::string& command) {
  return "Usage: plim " + command +
         " <backup-file>\n"
         "\n"
         "Use this branch's saved destination. Backups include code, snips and theme,\n"
         "not credentials, certificates or sessions. Restore replaces live site data\n"
         "after confirmation. Backup refuses to overwrite an existing file.\n"
         "\n";
}

inline const std::string kUpdateServerHelp =
    "Usage: plim update-server [--recover]\n"
    "\n"
    "Update this branch's server using the bundled executable. All its sites\n"
    "restart briefly. Configuration, credentials and site data are preserved.\n"
    "No automatic format migration or service-unit changes.\n"
    "\n";

inline const std::string kUpdateHelp =
    "Usage: plim update\n"
    "\n"
    "Download and verify the latest CLI from releases.plimcms.com.\n"
    "Updates this executable and its bundled servers, without changing remote servers.\n"
    "No site folder is required.\n"
    "\n";

// Printed only for a help flag right after version, as the help tests show; plain version prints
// kVersionLine instead.
inline const std::string kVersionHelp =
    "Usage: plim version\n"
    "\n"
    "Show the installed version.\n"
    "\n";

// A single line with its newline, the whole of what version prints.
inline const std::string kVersionLine = "PlimCMS 0.3.0\n";

}  // namespace plim::e2e::texts
