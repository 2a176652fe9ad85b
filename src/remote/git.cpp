/*
 * Runs git in a given folder through a Runner and reads the branch, commit and folder prefix of
 * the working tree. git() collects standard output into a string and wraps any failure with the
 * arguments. current_git calls it in a fixed order, and strict mode also demands a commit and a
 * clean working tree.
 */
#include "remote/git.h"

#include "base/text.h"

namespace plim::remote {

Result<std::string> git(const Runner& run, const Context& ctx, const std::string& folder,
                        const std::vector<std::string>& args) {
  std::string out;
  stream::StringWriter sink(out);
  Command cmd;
  cmd.name = "git";
  cmd.args = {"-C", folder};
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  cmd.out = &sink;
  if (auto st = run(ctx, cmd); !st) {
    std::string joined;
    // The arguments are joined with single spaces, so the failure is wrapped with a context such
    // as "git rev-parse --show-prefix".
    for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
    return fail(wrap(st.error(), "git " + joined));
  }
  return out;
}

Result<GitState> current_git(const Runner& run, const Context& ctx, const std::string& folder,
                             bool strict) {
  GitState state;
  auto branch = git(run, ctx, folder, {"symbolic-ref", "--quiet", "--short", "HEAD"});
  // Any failure of symbolic-ref, not only a detached HEAD, gives this message, and the runner's
  // own error is dropped.
  if (!branch) {
    return fail(
        "deployment requires a Git repository on a named branch (detached HEAD is unsupported)");
  }
  state.branch = std::string(trim_space(*branch));
  auto commit = git(run, ctx, folder, {"rev-parse", "--verify", "HEAD^{commit}"});
  if (commit) {
    state.commit = std::string(trim_space(*commit));
  } else if (strict) {
    return fail("Please make an initial Git commit before deploying.");
  }
  auto prefix = git(run, ctx, folder, {"rev-parse", "--show-prefix"});
  if (!prefix) return fail(prefix.error());
  state.prefix = *prefix;
  // Only one trailing newline is removed and the rest is left as it is; at the repository root the
  // prefix ends up empty.
  if (!state.prefix.empty() && state.prefix.back() == '\n') state.prefix.pop_back();
  if (strict) {
    auto status =
        git(run, ctx, folder,
            {"status", "--porcelain=v1", "--untracked-files=all", "--ignore-submodules=none"});
    if (!status) return fail(status.error());
    // Any porcelain output counts as a change, including untracked files and submodule changes.
    if (!status->empty()) return fail("Please commit or discard your changes before deploying.");
  }
  return state;
}

}  // namespace plim::remote
