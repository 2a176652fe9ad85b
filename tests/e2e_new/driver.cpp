// Stand-in for `plim new` and `plim reset` while the command table does not dispatch them:
//   plim_new_driver new <name> [--starter] [--skip-git]
//   plim_new_driver reset
#include <iostream>
#include <string>
#include <vector>

#include "base/context.h"
#include "cli/new_site.h"
#include "cli/reset.h"

int main(int argc, char** argv) {
  plim::Context ctx = plim::Context::background();
  plim::cancel_on_signals(ctx);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "reset")
    return plim::cli::RunReset(ctx, std::cin, std::cout, std::cerr);
  if (args.size() >= 2 && args[0] == "new") {
    bool starter = false;
    bool skip_git = false;
    for (size_t i = 2; i < args.size(); ++i) {
      if (args[i] == "--starter") {
        starter = true;
      } else if (args[i] == "--skip-git") {
        skip_git = true;
      } else {
        std::cerr << "usage: plim_new_driver new <name> [--starter] [--skip-git]\n";
        return 2;
      }
    }
    return plim::cli::RunNew(ctx, args[1], starter, skip_git, std::cout, std::cerr);
  }
  std::cerr << "usage: plim_new_driver new <name> [--starter] [--skip-git] | reset\n";
  return 2;
}
