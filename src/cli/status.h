// plim status: loads the current folder as a site and reports it, changing nothing.
#pragma once

#include <ostream>

#include "base/context.h"

namespace plim::cli {

// Loads the current directory and prints "Valid local project: <name>", the page, asset
// and snip counts, the local sessions line when the site has owners, warnings (standard
// error) and the sorted page routes. Returns the exit code; a load failure prints the
// failure line and returns 1.
int run_status(const Context& ctx, std::ostream& out, std::ostream& err);

}  // namespace plim::cli
