#include "cli/run.h"

#include <exception>
#include <iostream>

#include "cli/command.h"
#include "cli/overview.h"

namespace plim::cli {

int run(const Context& ctx, const std::vector<std::string>& args, std::ostream& out,
        std::ostream& err) {
  return run(ctx, args, std::cin, out, err);
}

int run(const Context& ctx, const std::vector<std::string>& args, std::istream& in,
        std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    print_overview(out);
    return kExitOK;
  }
  const Command* command = find_command(args[0]);
  if (command == nullptr) {
    print_overview(err);
    return kExitUsage;
  }
  const Streams io{in, out, err};
  const Invocation inv{ctx, *command, args, io};
  // Work below reports failures as values; this only keeps an unexpected exception (such as
  // running out of memory) from ending the process without the failure line.
  try {
    return command->run(inv);
  } catch (const std::exception& e) {
    return report_failure(err, Error(e.what()));
  }
}

}  // namespace plim::cli
