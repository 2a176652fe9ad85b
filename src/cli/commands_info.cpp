// help, version and update: the commands that need no site folder.
#include "cli/handlers.h"
#include "cli/overview.h"
#include "cli/run.h"
#include "cli/work.h"

namespace plim::cli {

std::string_view version() { return PLIM_VERSION; }

int handle_help(const Invocation& inv) {
  print_overview(inv.io.out);
  return kExitOK;
}

int handle_version(const Invocation& inv) {
  // Only the exact form "plim version -h" shows help; any other extra words are ignored and the
  // version is printed.
  if (inv.asks_for_help()) return show_help(inv);
  inv.io.out << "PlimCMS " << version() << '\n';
  return kExitOK;
}

int handle_update(const Invocation& inv) {
  if (inv.asks_for_help()) return show_help(inv);
  // update takes no arguments; any extra word, including -h among others, gives the usage line and
  // the usage code.
  if (!inv.rest().empty()) {
    inv.io.err << "Usage: plim update\n";
    return kExitUsage;
  }
  // self_update receives the running version string.
  return finish(inv, self_update(inv.ctx, version(), inv.io));
}

}  // namespace plim::cli
