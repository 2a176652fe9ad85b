// The commands that work against the branch's server: pull, setup, deploy, https, rollback,
// backup, restore and update-server.
#include "cli/deploy_request.h"
#include "cli/handlers.h"
#include "cli/overview.h"
#include "cli/run.h"
#include "cli/work.h"

namespace plim::cli {

int handle_pull(const Invocation& inv) {
  OptionSet options(inv.command.options);
  // A returned code means the run ends here after help or an option error; otherwise the
  // positional words are in options.rest().
  if (auto code = parse_options(inv, options)) return *code;
  if (!options.rest().empty())
    return report_failure(inv.io.err, Error("unexpected pull arguments"));
  return finish(inv, pull_live(inv.ctx, options.get_bool("snips-only"),
                               options.get_bool("theme-only"), inv.io));
}

int handle_setup(const Invocation& inv) {
  OptionSet options(inv.command.options);
  if (auto code = parse_options(inv, options)) return *code;
  if (!options.rest().empty()) {
    print_overview(inv.io.err);
    return kExitUsage;
  }
  return finish(inv, set_up_server(inv.ctx, inv.io));
}

int handle_deploy(const Invocation& inv) {
  OptionSet options(inv.command.options);
  if (auto code = parse_options(inv, options)) return *code;
  if (!options.rest().empty()) {
    print_overview(inv.io.err);
    return kExitUsage;
  }
  // One handler serves both deploy and https; the command's first name picks the mode.
  const DeployMode mode =
      inv.command.names[0] == "https" ? DeployMode::kHttps : DeployMode::kDeploy;
  const DestinationRequest request = read_destination_request(mode, options);
  Result<DeploySettings> settings = choose_destination(inv.ctx, request, inv.io);
  if (!settings) return report_failure(inv.io.err, settings.error());
  settings->with_snips = options.get_bool("with-snips");
  settings->with_theme = options.get_bool("with-theme");
  // choose_destination runs first, so its failures are reported before this option check.
  if (request.mode == DeployMode::kHttps && (settings->with_snips || settings->with_theme)) {
    return report_failure(inv.io.err, Error("use these options with plim deploy"));
  }
  return finish(inv, deploy(inv.ctx, *settings, request.mode, inv.io));
}

int handle_rollback(const Invocation& inv) {
  OptionSet options(inv.command.options);
  if (auto code = parse_options(inv, options)) return *code;
  // More than one positional word ends with the usage code and no message.
  if (options.rest().size() > 1) return kExitUsage;
  // Without a positional word the release is an empty string.
  const std::string release = options.rest().empty() ? std::string() : options.rest()[0];
  return finish(inv, rollback(inv.ctx, release, options.get_bool("list"), inv.io));
}

int handle_backup_or_restore(const Invocation& inv) {
  if (inv.asks_for_help()) return show_help(inv);
  const std::string_view name = inv.command.names[0];
  // Exactly one argument that does not start with '-' is accepted; "plim backup -x" gets the usage
  // line, as a lone -h was already handled above.
  if (inv.words.size() != 2 || inv.words[1].starts_with('-')) {
    inv.io.err << "Usage: plim " << name << " <backup-file>\n";
    return kExitUsage;
  }
  const std::string& path = inv.words[1];
  // The command's first name picks the work: "backup" backs up, and any other name restores.
  return finish(inv, name == "backup" ? backup_site(inv.ctx, path, inv.io)
                                      : restore_site(inv.ctx, path, inv.io));
}

int handle_update_server(const Invocation& inv) {
  OptionSet options(inv.command.options);
  if (auto code = parse_options(inv, options)) return *code;
  // Positional words are not accepted; only the recover flag is read.
  if (!options.rest().empty()) return kExitUsage;
  return finish(inv, update_server(inv.ctx, options.get_bool("recover"), inv.io));
}

}  // namespace plim::cli
