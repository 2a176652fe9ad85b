#include "cli/run.h"

#include "cli/status.h"

namespace plim::cli {

// Temporary dispatch until the full command table lands: status only.
int Run(const Context& ctx, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && args[0] == "status") return RunStatus(ctx, out, err);
  err << "plim: not available in this build yet\n";
  return kExitFailure;
}

}  // namespace plim::cli
