// plim reset on temporary site folders: confirmation, what moves where, refusals, and the
// undo of a failed move (faults injected through the move operation).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "cli/new_site.h"
#include "cli/reset.h"
#include "fsafe/lock.h"
#include "process_state.h"
#include "support/temp_dir.h"

namespace plim::cli {
namespace {

namespace fs = std::filesystem;
using plim::testing::TempDir;
using plim::testing::WorkingDir;

// An example site in <tmp>/site with a Git folder, local secrets and runtime files.
struct ResetSite {
  TempDir tmp;
  // Initialised after tmp because members are built in declaration order; reversing them would
  // read a TempDir that does not exist yet.
  std::string root = tmp / "site";
  ResetSite() {
    // The example site; the files added next are what reset must move to the backup or, for .git,
    // leave where it is.
    EXPECT_TRUE(create_site(root, true));
    tmp.write("site/.git/HEAD", "ref: refs/heads/main\n");
    tmp.write("site/.git/config", "[core]\n");
    tmp.write("site/.env", "RESEND_API_KEY=x\n");
    tmp.write("site/plim/runtime/sessions.json", "{}");
  }
  // Names beside the site folder that begin with `prefix`.
  [[nodiscard]] std::vector<std::string> beside(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp.path())) {
      std::string name = e.path().filename().string();
      // Matches on the bare name but returns full paths.
      if (name.starts_with(prefix)) out.push_back(e.path().string());
    }
    return out;
  }
};

struct ResetRun {
  int code;
  std::string out, err;
};

// Feeds answer as standard input and runs from dir, because the command asks its question there
// and reads the reply.
ResetRun reset(const std::string& dir, const std::string& answer, const ResetOptions& opts = {}) {
  WorkingDir cwd(dir);
  std::istringstream in(answer);
  std::ostringstream out, err;
  int code = run_reset(Context::background(), in, out, err, opts);
  return {code, out.str(), err.str()};
}

// The prompt printed before the answer is read; output of every run that reaches the question
// starts with it.
std::string question(const std::string& folder) {
  return "\nStart fresh in " + folder +
         "?\nThis replaces all local files and settings except Git history.\nYour old files will "
         "be kept in a private "
         "folder beside this site.\nThe remote site is not changed.\n\nReset this site? [y/N]: ";
}

TEST(RunReset, AnswersThatKeepTheSite) {
  // Empty input, a blank line, "no", a near miss and an answer with no newline all keep the site.
  for (const std::string answer : {"", "\n", "n\n", "no\n", "yess\n", "maybe"}) {
    ResetSite s;
    ResetRun r = reset(s.root, answer);
    EXPECT_EQ(r.code, 0) << answer << r.err;
    EXPECT_EQ(r.out, question(s.root) + "Kept your site unchanged.\n") << answer;
    EXPECT_TRUE(fs::exists(s.root + "/site/team.html")) << answer;
    // Declining leaves no backup or stage folder beside the site.
    EXPECT_TRUE(s.beside(".plim-reset-").empty()) << answer;
  }
}

TEST(RunReset, AnswersThatReset) {
  // Accepted forms: either case, with or without a newline, with surrounding spaces, or with a
  // CRLF ending.
  for (const std::string answer : {"Y\n", "y", " yes \n", "YES\r\n"}) {
    ResetSite s;
    struct stat git_before {};
    // The inode of .git is compared after the reset to show the folder was neither moved nor
    // recreated.
    ASSERT_EQ(::lstat((s.root + "/.git").c_str(), &git_before), 0);
    ResetRun r = reset(s.root, answer);
    ASSERT_EQ(r.code, 0) << answer << r.err;
    auto backups = s.beside(".plim-reset-backup-");
    ASSERT_EQ(backups.size(), 1u);
    const std::string& backup = backups[0];
    EXPECT_EQ(r.out, question(s.root) + "\nRecovery copy: " + backup +
                         "\nYour site is reset. Run plim dev to get started.\nGit history was "
                         "kept. No commit or "
                         "deployment was made.\n");
    // Git is untouched; the old private files are in the backup; the site is clean.
    struct stat git_after {};
    ASSERT_EQ(::lstat((s.root + "/.git").c_str(), &git_after), 0);
    EXPECT_EQ(git_before.st_ino, git_after.st_ino);
    EXPECT_EQ(s.tmp.read("site/.git/config"), "[core]\n");
    EXPECT_FALSE(fs::exists(backup + "/.git"));
    // read takes a path relative to tmp, hence only the backup's folder name.
    EXPECT_EQ(s.tmp.read(fs::path(backup).filename().string() + "/.env"), "RESEND_API_KEY=x\n");
    EXPECT_TRUE(fs::exists(backup + "/plim/runtime/sessions.json"));
    EXPECT_TRUE(fs::exists(backup + "/site/team.html"));
    EXPECT_FALSE(fs::exists(s.root + "/.env"));
    EXPECT_FALSE(fs::exists(s.root + "/site/team.html"));
    EXPECT_TRUE(fs::is_directory(s.root + "/plim/runtime"));
    EXPECT_TRUE(fs::is_directory(s.root + "/plim/media"));
    // The new configuration has no contact block, as in the clean starter set.
    EXPECT_EQ(s.tmp.read("site/.plim.config.json").find("contact"), std::string::npos);
    // No stage folder is left after a successful reset.
    EXPECT_TRUE(s.beside(".plim-reset-stage-").empty());
  }
}

// Each case breaks the site in one way; the command must fail with its message before printing the
// question, so output is empty and nothing has moved.
TEST(RunReset, RefusesBeforeAsking) {
  struct Case {
    std::string name;
    std::function<void(ResetSite&)> setup;
    std::string err;
  } cases[] = {
      {"git worktree",
       [](ResetSite& s) {
         fs::remove_all(s.root + "/.git");
         // A .git file pointing elsewhere, as a linked worktree has, instead of a folder.
         s.tmp.write("site/.git", "gitdir: /elsewhere/.git/worktrees/site\n");
       },
       "reset does not support Git worktrees or linked Git directories"},
      {"no layout", [](ResetSite& s) { fs::remove(s.root + "/site/main.layout.html"); },
       "run plim reset from a site with config, layout and index files"},
      {"config is a folder",
       [](ResetSite& s) {
         fs::remove(s.root + "/.plim.config.json");
         fs::create_directory(s.root + "/.plim.config.json");
       },
       "run plim reset from a site with config, layout and index files"},
      {"site is a link",
       [](ResetSite& s) {
         fs::rename(s.root + "/site", s.tmp / "real-site");
         fs::create_directory_symlink(s.tmp / "real-site", s.root + "/site");
       },
       "site must be a real directory, not a link"},
  };
  for (const auto& c : cases) {
    ResetSite s;
    c.setup(s);
    ResetRun r = reset(s.root, "y\n");
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "plim: " + c.err + "\n") << c.name;
    EXPECT_TRUE(s.beside(".plim-reset-").empty()) << c.name;
    // .env still in place shows that nothing was moved.
    EXPECT_TRUE(fs::exists(s.root + "/.env")) << c.name;
  }
}

TEST(RunReset, RefusesTheHomeFolder) {
  ResetSite s;
  // HOME is set to the site folder itself.
  plim::testing::EnvVar home("HOME", s.root);
  ResetRun r = reset(s.root, "y\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "plim: refusing to reset your home folder\n");
}

TEST(RunReset, WaitsForNoOneWhileDevRuns) {
  ResetSite s;
  // Holding the development lock makes reset fail at once instead of waiting, with no question
  // printed.
  auto lock = fsafe::lock_development(s.root);
  ASSERT_TRUE(lock);
  ResetRun r = reset(s.root, "y\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(
      r.err.starts_with("plim: stop plim dev or the other pull for this site, then retry: "))
      << r.err;
  EXPECT_EQ(r.out, "");
}

// A move operation that fails on its `fail_at`-th call, and optionally on every undo too.
ResetOptions failing_move(int fail_at, bool undo_fails, int& calls) {
  ResetOptions o;
  // calls is held by reference so every call counts across the whole run, including undo moves.
  o.move = [fail_at, undo_fails, &calls](const std::string& from, const std::string& to) -> Status {
    ++calls;
    // The fail_at-th call fails without moving anything.
    if (calls == fail_at)
      return failf("injected fault moving {}", fs::path(from).filename().string());
    // With undo_fails, every later call fails too, so no moved file can be put back.
    if (undo_fails && calls > fail_at) return fail("injected undo fault");
    // Otherwise a plain rename, which reports errno on failure.
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(Error::from_errno(errno, "rename"));
    return {};
  };
  return o;
}

TEST(RunReset, FailedMoveIsUndone) {
  ResetSite s;
  // Counted once before any run; the same site serves both fail points, since the first failed run
  // must restore it fully.
  int old_entries =
      static_cast<int>(std::distance(fs::directory_iterator(s.root), fs::directory_iterator())) - 1;
  // Fail while moving the old files out, and while moving the fresh files in.
  for (int fail_at : {3, old_entries + 4}) {
    // Snapshot of each regular file's bytes keyed by full path, compared after the failed run.
    std::map<std::string, std::string> before;
    for (const auto& e : fs::recursive_directory_iterator(s.root)) {
      if (e.is_regular_file())
        before[e.path().string()] = s.tmp.read(fs::relative(e.path(), s.tmp.path()).string());
    }
    int calls = 0;
    ResetRun r = reset(s.root, "y\n", failing_move(fail_at, false, calls));
    EXPECT_EQ(r.code, 1) << fail_at;
    EXPECT_TRUE(
        r.err.starts_with("plim: reset stopped and old files restored: injected fault moving "))
        << r.err;
    std::map<std::string, std::string> after;
    for (const auto& e : fs::recursive_directory_iterator(s.root)) {
      if (e.is_regular_file())
        after[e.path().string()] = s.tmp.read(fs::relative(e.path(), s.tmp.path()).string());
    }
    EXPECT_EQ(after, before) << fail_at;
    EXPECT_TRUE(s.beside(".plim-reset-stage-").empty());
    // Backup folders may remain, but must be empty because everything moved out was moved back.
    for (const auto& b : s.beside(".plim-reset-backup-")) EXPECT_TRUE(fs::is_empty(b));
  }
}

TEST(RunReset, FailedUndoNamesTheBackup) {
  ResetSite s;
  int calls = 0;
  // Call 3 fails and so does every undo, so the moved files stay in the backup.
  ResetRun r = reset(s.root, "y\n", failing_move(3, true, calls));
  EXPECT_EQ(r.code, 1);
  auto backups = s.beside(".plim-reset-backup-");
  ASSERT_EQ(backups.size(), 1u);
  // The message shows that the third move is of .plim.config.json, and it ends with the backup's
  // full path so the owner can recover the files by hand.
  EXPECT_EQ(r.err,
            "plim: reset stopped: injected fault moving .plim.config.json; recovery needs "
            "attention: injected undo "
            "fault; old files remain at " +
                backups[0] + "\n");
  // .env was moved out before the fault and not brought back.
  EXPECT_TRUE(fs::exists(backups[0] + "/.env"));
}

}  // namespace
}  // namespace plim::cli
