// The overview: the command summary printed by `plim`, `plim help` and on most rejected
// command lines.
#pragma once

#include <ostream>
#include <string>

namespace plim::cli {

// The whole overview text; it ends with two line breaks.
const std::string& overview_text();
void print_overview(std::ostream& out);

}  // namespace plim::cli
