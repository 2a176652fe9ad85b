#include "cli/run.h"

namespace plim::cli {

int Run(const Context&, const std::vector<std::string>&, std::ostream&, std::ostream&) { return kExitOK; }

}  // namespace plim::cli
