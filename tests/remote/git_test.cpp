/*
 * Runs the git helpers against a real repository in a temporary folder. git_ok runs git commands
 * there and asserts they succeed, and state calls current_git, whose strict flag adds refusals for
 * a repository with no commit or with uncommitted changes. The tests trace one repository from an
 * empty branch through a commit, a nested folder, an untracked file and a detached HEAD.
 */
#include <string>

#include <gtest/gtest.h>

#include "remote/git.h"
#include "support/temp_dir.h"

namespace plim::remote {
namespace {

using plim::testing::TempDir;

class GitTest : public ::testing::Test {
 protected:
  void git_ok(const std::vector<std::string>& args) {
    // Sets the author through -c so commits succeed without any user-level git configuration.
    std::vector<std::string> full = {"-c", "user.email=dev@example.com", "-c", "user.name=Dev"};
    full.insert(full.end(), args.begin(), args.end());
    auto out = git(execute, Context::background(), repo.path(), full);
    ASSERT_TRUE(out) << out.error().message();
  }
  Result<GitState> state(const std::string& folder, bool strict) {
    return current_git(execute, Context::background(), folder, strict);
  }
  TempDir repo;
};

TEST_F(GitTest, BranchCommitAndPrefix) {
  git_ok({"init", "-q", "-b", "feature/New_UI"});
  auto empty = state(repo.path(), false);
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(empty->branch, "feature/New_UI");
  // Before any commit the lenient mode reports the branch with an empty commit, while strict mode
  // refuses.
  EXPECT_EQ(empty->commit, "");
  auto strict_empty = state(repo.path(), true);
  ASSERT_FALSE(strict_empty);
  EXPECT_EQ(strict_empty.error().message(), "Please make an initial Git commit before deploying.");

  repo.write("sites/one/site/index.html", "x");
  git_ok({"add", "-A"});
  git_ok({"commit", "-q", "-m", "first"});
  auto top = state(repo.path(), true);
  ASSERT_TRUE(top) << top.error().message();
  // A full commit hash is 40 hexadecimal characters.
  EXPECT_EQ(top->commit.size(), 40U);
  EXPECT_EQ(top->prefix, "");
  auto inner = state(repo / "sites/one", true);
  ASSERT_TRUE(inner) << inner.error().message();
  // The prefix is the folder's path relative to the repository top with a trailing slash, and is
  // empty at the top.
  EXPECT_EQ(inner->prefix, "sites/one/");
  EXPECT_EQ(inner->commit, top->commit);

  repo.write("untracked.txt", "x");
  auto dirty = state(repo.path(), true);
  ASSERT_FALSE(dirty);
  EXPECT_EQ(dirty.error().message(), "Please commit or discard your changes before deploying.");
  // An untracked file counts as a change in strict mode only.
  EXPECT_TRUE(state(repo.path(), false));  // only strict mode minds changes

  git_ok({"checkout", "-q", "--detach"});
  auto detached = state(repo.path(), false);
  ASSERT_FALSE(detached);
  // A detached HEAD is refused in lenient mode too.
  EXPECT_EQ(
      detached.error().message(),
      "deployment requires a Git repository on a named branch (detached HEAD is unsupported)");
}

TEST_F(GitTest, FailureNamesTheArguments) {
  auto out = git(execute, Context::background(), repo.path(), {"rev-parse", "--verify", "nothing"});
  ASSERT_FALSE(out);
  // The message names git followed by the arguments, then the exit status.
  EXPECT_EQ(out.error().message(), "git rev-parse --verify nothing: exit status 128");
}

}  // namespace
}  // namespace plim::remote
