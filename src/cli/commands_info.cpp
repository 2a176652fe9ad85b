// help, version and update: the commands that need no site folder.
#include "cli/handlers.h"
#include "cli/overview.h"
#include "cli/run.h"
#include "cli/work.h"

namespace plim::cli {

std::string_view Version() { return PLIM_VERSION; }

int HandleHelp(const Invocation& inv) {
  PrintOverview(inv.io.out);
  return kExitOK;
}

int HandleVersion(const Invocation& inv) {
  if (inv.asks_for_help()) return ShowHelp(inv);
  inv.io.out << "PlimCMS " << Version() << '\n';
  return kExitOK;
}

int HandleUpdate(const Invocation& inv) {
  if (inv.asks_for_help()) return ShowHelp(inv);
  if (!inv.rest().empty()) {
    inv.io.err << "Usage: plim update\n";
    return kExitUsage;
  }
  return Finish(inv, SelfUpdate(inv.ctx, Version(), inv.io));
}

}  // namespace plim::cli
