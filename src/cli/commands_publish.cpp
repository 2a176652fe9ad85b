// The commands that work against the branch's server: pull, setup, deploy, https, rollback,
// backup, restore and update-server.
#include "cli/deploy_request.h"
#include "cli/handlers.h"
#include "cli/overview.h"
#include "cli/run.h"
#include "cli/work.h"

namespace plim::cli {

int HandlePull(const Invocation& inv) {
  OptionSet options(inv.command.options);
  if (auto code = ParseOptions(inv, options)) return *code;
  if (!options.rest().empty()) return ReportFailure(inv.io.err, Error("unexpected pull arguments"));
  return Finish(inv, PullLive(inv.ctx, options.get_bool("snips-only"),
                              options.get_bool("theme-only"), inv.io));
}

int HandleSetup(const Invocation& inv) {
  OptionSet options(inv.command.options);
  if (auto code = ParseOptions(inv, options)) return *code;
  if (!options.rest().empty()) {
    PrintOverview(inv.io.err);
    return kExitUsage;
  }
  return Finish(inv, SetUpServer(inv.ctx, inv.io));
}

int HandleDeploy(const Invocation& inv) {
  OptionSet options(inv.command.options);
  if (auto code = ParseOptions(inv, options)) return *code;
  if (!options.rest().empty()) {
    PrintOverview(inv.io.err);
    return kExitUsage;
  }
  const DeployMode mode =
      inv.command.names[0] == "https" ? DeployMode::kHttps : DeployMode::kDeploy;
  const DestinationRequest request = ReadDestinationRequest(mode, options);
  Result<DeploySettings> settings = ChooseDestination(inv.ctx, request, inv.io);
  if (!settings) return ReportFailure(inv.io.err, settings.error());
  settings->with_snips = options.get_bool("with-snips");
  settings->with_theme = options.get_bool("with-theme");
  if (request.mode == DeployMode::kHttps && (settings->with_snips || settings->with_theme)) {
    return ReportFailure(inv.io.err, Error("use these options with plim deploy"));
  }
  return Finish(inv, Deploy(inv.ctx, *settings, request.mode, inv.io));
}

int HandleRollback(const Invocation& inv) {
  OptionSet options(inv.command.options);
  if (auto code = ParseOptions(inv, options)) return *code;
  if (options.rest().size() > 1) return kExitUsage;
  const std::string release = options.rest().empty() ? std::string() : options.rest()[0];
  return Finish(inv, Rollback(inv.ctx, release, options.get_bool("list"), inv.io));
}

int HandleBackupOrRestore(const Invocation& inv) {
  if (inv.asks_for_help()) return ShowHelp(inv);
  const std::string_view name = inv.command.names[0];
  if (inv.words.size() != 2 || inv.words[1].starts_with('-')) {
    inv.io.err << "Usage: plim " << name << " <backup-file>\n";
    return kExitUsage;
  }
  const std::string& path = inv.words[1];
  return Finish(inv, name == "backup" ? BackupSite(inv.ctx, path, inv.io)
                                      : RestoreSite(inv.ctx, path, inv.io));
}

int HandleUpdateServer(const Invocation& inv) {
  OptionSet options(inv.command.options);
  if (auto code = ParseOptions(inv, options)) return *code;
  if (!options.rest().empty()) return kExitUsage;
  return Finish(inv, UpdateServer(inv.ctx, options.get_bool("recover"), inv.io));
}

}  // namespace plim::cli
