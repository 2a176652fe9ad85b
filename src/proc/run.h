// Child processes bound to a context.
//
// A child started here is killed (SIGKILL) when the context ends, and always waited for,
// so no child outlives the call. Standard input is /dev/null; standard output and standard
// error are either discarded or captured together (or standard output alone), up to a limit.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace plim::proc {

struct Command {
  std::string program;                          // an absolute path (see find_on_path)
  std::vector<std::string> args;                // after the program name
  std::optional<std::vector<std::string>> env;  // "NAME=value"; nullopt inherits
  bool capture = false;                         // keep standard output and error, combined
  bool capture_stderr = true;                   // with capture: false discards standard error
  size_t capture_limit = 1 << 20;               // bytes kept; the rest is read and dropped
};

struct Outcome {
  int exit_code = -1;  // -1 when the child ended by a signal
  std::string output;  // captured output (capture only)
  [[nodiscard]] bool ok() const { return exit_code == 0; }
};

// Runs `command` until it exits or `ctx` ends. Errors: the child could not be started, or
// `ctx` ended (its error). A non-zero exit is an Outcome, not an error.
Result<Outcome> run(const Context& ctx, const Command& command);

// The path of an executable regular file named `program` in the first absolute element of
// $PATH that holds one, or an empty string. Relative elements are skipped, so nothing is run
// from the working folder.
std::string find_on_path(const std::string& program);

// The process environment without the variables for which `drop(name)` is true, followed by
// `extra` ("NAME=value").
std::vector<std::string> environment_without(bool (*drop)(std::string_view name),
                                             const std::vector<std::string>& extra);

}  // namespace plim::proc
