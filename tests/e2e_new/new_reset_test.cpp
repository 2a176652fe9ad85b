// A developer's road through site creation and reset, each step a separate process: a new
// example site under a foreign GIT_DIR, a real commit in its repository, a reset that keeps
// that history, and a reset refused by closed input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using plim::testing::TempDir;

struct Result {
  int code = -1;
  std::string out, err;
};

// Runs argv in `dir` with the test's environment plus `extra_env`, feeding `input` on
// standard input (then closing it). Output files keep the test free of pipe deadlocks.
Result run(const std::vector<std::string>& argv, const std::string& dir, const std::string& input,
           const std::vector<std::string>& extra_env = {}) {
  TempDir io;
  io.write("in", input);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_store(extra_env);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  for (auto& e : env_store) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, (io / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&fa, 2, (io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  pid_t pid = 0;
  Result r;
  if (::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), env.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = io.read("out");
  r.err = io.read("err");
  return r;
}

Result git(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/git");
  return run(args, dir, "",
             {"GIT_AUTHOR_NAME=Dev", "GIT_AUTHOR_EMAIL=dev@example.com", "GIT_COMMITTER_NAME=Dev",
              "GIT_COMMITTER_EMAIL=dev@example.com"});
}

TEST(NewAndReset, DeveloperRoad) {
  ASSERT_TRUE(fs::exists("/usr/bin/git"));
  TempDir tmp;
  fs::create_directories(tmp / "elsewhere");
  Result made = run({PLIM_BINARY, "new", "shop", "--starter"}, tmp.path(), "",
                    {"GIT_DIR=" + (tmp / "elsewhere"), "GIT_WORK_TREE=" + (tmp / "elsewhere")});
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_NE(made.out.find("Git is ready on the main branch."), std::string::npos) << made.out;
  EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));

  std::string site = tmp / "shop";
  EXPECT_EQ(git(site, {"branch", "--show-current"}).out, "main\n");
  // The site's own ignore rules keep secrets and runtime files out of the first commit.
  tmp.write("shop/.env", "RESEND_API_KEY=secret\n");
  tmp.write("shop/plim/runtime/sessions.json", "{}");
  ASSERT_EQ(git(site, {"add", "-A"}).code, 0);
  ASSERT_EQ(git(site, {"commit", "-qm", "first"}).code, 0);
  std::string tracked = git(site, {"ls-files"}).out;
  EXPECT_EQ(tracked.find(".env"), std::string::npos);
  EXPECT_EQ(tracked.find("plim/runtime"), std::string::npos);
  EXPECT_NE(tracked.find("site/team.html"), std::string::npos);

  // Closed input keeps the site; "yes" resets it and keeps the history.
  Result kept = run({PLIM_BINARY, "reset"}, site, "");
  EXPECT_EQ(kept.code, 0) << kept.err;
  EXPECT_TRUE(kept.out.ends_with("Reset this site? [y/N]: Kept your site unchanged.\n"))
      << kept.out;
  EXPECT_TRUE(fs::exists(site + "/site/team.html"));

  Result reset = run({PLIM_BINARY, "reset"}, site, "yes\n");
  ASSERT_EQ(reset.code, 0) << reset.err;
  EXPECT_FALSE(fs::exists(site + "/site/team.html"));
  EXPECT_EQ(git(site, {"log", "--format=%s"}).out, "first\n");
  std::string status = git(site, {"status", "--porcelain"}).out;
  EXPECT_NE(status.find(" D site/team.html"), std::string::npos) << status;
  EXPECT_EQ(status.find(".env"), std::string::npos) << status;

  // A second `new` with the same name fails and leaves the folder alone.
  Result again = run({PLIM_BINARY, "new", "shop"}, tmp.path(), "");
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.err, "plim: mkdir shop: file exists\n");
  EXPECT_EQ(git(site, {"log", "--format=%s"}).out, "first\n");
}

}  // namespace
