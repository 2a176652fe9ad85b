// Runs the built plim executable the way a user does and captures what it prints.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plim::e2e {

struct PlimRun {
  std::vector<std::string> args;          // after the program name
  std::string cwd;                        // working directory; empty: the test's own
  std::optional<std::string> stdin_text;  // written to standard input, then closed; none: /dev/null
  std::optional<std::vector<std::string>> env;  // "NAME=value" entries; none: the test's own
  std::chrono::seconds timeout{120};            // the child is killed after this; a safety net only
};

struct PlimResult {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 when the process ended by a signal
  int signal = 0;      // the terminating signal, or 0
  bool timed_out = false;
  std::string spawn_error;  // non-empty when the process could not be started
};

// A run of `args` in the folder `cwd` with no input and the test's environment.
inline PlimRun Args(std::vector<std::string> args, std::string cwd) {
  PlimRun run;
  run.args = std::move(args);
  run.cwd = std::move(cwd);
  return run;
}

// Runs PLIM_BINARY (or `binary`) with the request and waits for it to end.
PlimResult RunPlim(const PlimRun& run);
PlimResult RunPlim(const std::string& binary, const PlimRun& run);

// The test's environment with `overrides` ("NAME=value") replacing or adding entries and the
// variables in `remove` dropped.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides,
                                         const std::vector<std::string>& remove = {});

}  // namespace plim::e2e
