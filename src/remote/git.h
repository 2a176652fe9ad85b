// Local Git queries of a site folder.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "remote/command.h"

namespace plim::remote {

// Runs "git -C <folder> <args...>" through `run` and returns its standard output; a
// failure is "git <args joined by spaces>: <cause>".
Result<std::string> git(const Runner& run, const Context& ctx, const std::string& folder,
                        const std::vector<std::string>& args);

struct GitState {
  std::string branch;
  std::string commit;  // empty in a repository without commits (non-strict only)
  std::string prefix;  // the folder's path inside the repository: "" or ending in "/"
};

// The branch, commit and prefix of the repository holding `folder`. Errors:
//   "deployment requires a Git repository on a named branch (detached HEAD is unsupported)",
//   strict only: "Please make an initial Git commit before deploying." and
//   "Please commit or discard your changes before deploying." (any change, untracked files
//   and submodules included), and the prefix query's failure.
Result<GitState> current_git(const Runner& run, const Context& ctx, const std::string& folder,
                             bool strict);

}  // namespace plim::remote
