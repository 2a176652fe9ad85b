// The command-line front end: picks the command, parses its arguments and options, runs it
// and turns every failure into one "plim: <error>" line on standard error.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "base/context.h"

namespace plim::cli {

enum ExitCode : int { kExitOK = 0, kExitFailure = 1, kExitUsage = 2 };

// Runs the command named by args[0] (args excludes the program name) and returns the exit code:
// kExitOK on success or printed help, kExitFailure after the failure line, kExitUsage for a
// rejected command line. Prompts read standard input (std::cin).
int run(const Context& ctx, const std::vector<std::string>& args, std::ostream& out,
        std::ostream& err);

// `run` with the input stream that prompts read.
int run(const Context& ctx, const std::vector<std::string>& args, std::istream& in,
        std::ostream& out, std::ostream& err);

}  // namespace plim::cli
