// plim new: creates a site folder from the starter files built into the executable.
#pragma once

#include <ostream>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace plim::cli {

// Creates a new site in `folder`, which must not exist yet:
//   1. creates the folder (mode 0755); an existing folder fails with the "mkdir <folder>: ..."
//      error and is left untouched;
//   2. writes the starter files in path order (the example site when `starter` is true, else
//      the clean site), each created exclusively with mode 0644, directories 0755;
//   3. loads the new folder as a site to validate it (the load error is returned as is);
//   4. creates plim/runtime/ and makes .gitignore ignore the private files;
//   5. creates plim/media/.
// A failure after step 1 leaves the partly written folder in place.
Status create_site(const std::string& folder, bool starter);

// The `new` command after argument parsing: creates the site in ./<name>, then, unless
// `skip_git`, runs `git init --quiet -b main` in it (git found on PATH, run with the process
// environment minus GIT_DIR, GIT_WORK_TREE, GIT_COMMON_DIR and GIT_INDEX_FILE), and prints
// the next steps on `out`. No commit is made. Without git on PATH it still succeeds and says
// how to set Git up later. Failures print "plim: <error>" on `err` and return 1.
//
// new_site is the same work returning the failure instead of printing it, for callers that
// print failure lines themselves (the Git failure's message is the complete advice text).
Status new_site(const Context& ctx, const std::string& name, bool starter, bool skip_git,
                std::ostream& out);
int run_new(const Context& ctx, const std::string& name, bool starter, bool skip_git,
            std::ostream& out, std::ostream& err);

// The path of an executable regular file named `program` in the first absolute element of
// the search path $PATH that holds one, or an empty string when there is none. Relative
// elements (and the empty element) are skipped, so nothing is run from the working folder.
std::string find_on_path(const std::string& program);

}  // namespace plim::cli
