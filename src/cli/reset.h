// plim reset: replaces the current site folder's contents with a fresh clean site.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace plim::cli {

// Replaceable operations of a reset, for tests that inject faults.
struct ResetOptions {
  // Moves one entry (a rename within one file system). Empty: the system's rename.
  std::function<Status(const std::string& from, const std::string& to)> move;
};

// The `reset` command after argument parsing, run on the working directory:
//   - refuses the file-system root, the home folder, a folder that is a link or lacks
//     .plim.config.json, site/main.layout.html or site/index.html, a `site` that is a link,
//     and a `.git` that is not a real directory (a linked worktree);
//   - takes the development lock for the whole run;
//   - builds a clean site in a staging folder beside the site (".plim-reset-stage-*",
//     removed on every way out) before asking anything;
//   - asks for confirmation on `out`, reading one line from `in`; only "y" or "yes" (any
//     case) goes on, anything else (end of input included) keeps the site and succeeds;
//   - moves every entry except .git into a new private backup folder beside the site
//     (".plim-reset-backup-*", never deleted) and the fresh site's entries into the folder.
// A failed move undoes every completed move in reverse order and reports
// "reset stopped and old files restored: <cause>", or, when the undo itself fails,
// "reset stopped: <cause>; recovery needs attention: <undo error>; old files remain at
// <backup>". Failures print "plim: <error>" on `err` and return 1; success returns 0.
//
// `reset` is the same work returning the failure instead of printing it.
Status reset(const Context& ctx, std::istream& in, std::ostream& out,
             const ResetOptions& opts = {});
int run_reset(const Context& ctx, std::istream& in, std::ostream& out, std::ostream& err);
int run_reset(const Context& ctx, std::istream& in, std::ostream& out, std::ostream& err,
              const ResetOptions& opts);

}  // namespace plim::cli
