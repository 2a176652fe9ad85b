// Site creation and the `new` command, run against temporary folders with real git.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "cli/new_site.h"
#include "process_state.h"
#include "site/load.h"
#include "starter/files.h"
#include "support/temp_dir.h"

namespace plim::cli {
namespace {

namespace fs = std::filesystem;
using plim::testing::EnvVar;
using plim::testing::TempDir;
using plim::testing::WorkingDir;

// lstat, so a link reports its own mode; only the permission bits in 07777 are kept.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(CreateSite, StarterAndCleanRoutesAndConfig) {
  struct Case {
    bool starter;
    std::vector<std::string> routes;
    bool contact;
  } cases[] = {
      {true, {"/", "/contact", "/team", "/test", "/thank-you"}, true},
      {false, {"/"}, false},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    std::string folder = tmp / "my-site";
    ASSERT_TRUE(create_site(folder, c.starter)) << c.starter;
    auto project = site::load(folder);
    ASSERT_TRUE(project) << project.error().message();
    EXPECT_EQ((*project)->routes(), c.routes);
    // Expected as "My Site" for the folder name "my-site".
    EXPECT_EQ((*project)->site_name(), "My Site");
    if (c.contact) {
      EXPECT_EQ((*project)->contact.success_path, "/thank-you");
    }
    EXPECT_EQ(tmp.read("my-site/.plim.config.json").find("\"contact\"") != std::string::npos,
              c.contact);
    EXPECT_TRUE((*project)->warnings.empty());

    // Every starter file is written byte for byte, files 0644 (before the umask), folders 0755.
    for (const auto& f : starter::SiteFiles(c.starter)) {
      EXPECT_EQ(tmp.read("my-site/" + std::string(f.path)), f.bytes) << f.path;
      // Clearing the group and other write bits (~0022) lets the check pass under common umasks:
      // 0644 stays 0644, and 0664 also reduces to 0644.
      EXPECT_EQ(mode_of(folder + "/" + std::string(f.path)) & ~0022, 0644 & ~0022) << f.path;
    }
    EXPECT_EQ(mode_of(folder + "/site/css") & ~0022, 0755 & ~0022);
    // The runtime folder must be exactly 0700, with no allowance for the umask.
    EXPECT_EQ(mode_of(folder + "/plim/runtime"), 0700u);
    EXPECT_TRUE(fs::is_directory(folder + "/plim/media"));
    // create_site makes no Git folder; in the tests below, the .git folder appears only through
    // run_new.
    EXPECT_FALSE(fs::exists(folder + "/.git"));
  }
}

TEST(CreateSite, ExistingFolderIsLeftUntouched) {
  TempDir tmp;
  tmp.write("my-site/notes.txt", "mine");
  auto st = create_site(tmp / "my-site", true);
  ASSERT_FALSE(st);
  // An existing folder is refused before anything is written, so only the file that was already
  // there remains (count 1).
  EXPECT_EQ(st.error().message(), "mkdir " + (tmp / "my-site") + ": file exists");
  EXPECT_EQ(tmp.read("my-site/notes.txt"), "mine");
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "my-site"), fs::directory_iterator()), 1);
}

// Closing text that each successful run_new below ends with, whatever happened with Git.
constexpr const char* kNextSteps =
    "\nStart developing:\n  cd my-site\n  plim dev\n\nWhen you're ready to publish:\n  plim "
    "deploy\n\nPlimCMS will save "
    "your settings and offer to commit your changes before deploying.\n\n";

struct NewRun {
  int code;
  std::string out, err;
};

// Runs the command from dir so the relative name "my-site" is created there; the guard restores
// the previous working folder on return.
NewRun run_new_in(const std::string& dir, bool skip_git) {
  WorkingDir cwd(dir);
  std::ostringstream out, err;
  int code = run_new(Context::background(), "my-site", false, skip_git, out, err);
  return {code, out.str(), err.str()};
}

TEST(RunNew, InitialisesGitOnMainIgnoringGitLocationVariables) {
  ASSERT_FALSE(find_on_path("git").empty()) << "the tests need git";
  TempDir tmp;
  fs::create_directories(tmp / "elsewhere");
  // If passed through, these variables would redirect git init; the run must ignore them and leave
  // "elsewhere" empty.
  EnvVar git_dir("GIT_DIR", tmp / "elsewhere");
  EnvVar work_tree("GIT_WORK_TREE", tmp / "elsewhere");
  EnvVar index("GIT_INDEX_FILE", tmp / "elsewhere/index");
  NewRun r = run_new_in(tmp.path(), false);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, std::string("\nCreated your site: my-site\n\nGit is ready on the main branch. "
                               "No commit has been made "
                               "yet.\n") +
                       kNextSteps);
  EXPECT_EQ(tmp.read("my-site/.git/HEAD"), "ref: refs/heads/main\n");
  // HEAD names main, but the branch ref file is absent because no commit was made.
  EXPECT_FALSE(fs::exists(tmp / "my-site/.git/refs/heads/main"));  // no commit
  EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
}

TEST(RunNew, WithoutGitOnPathStillSucceeds) {
  TempDir tmp;
  fs::create_directories(tmp / "bin");
  // A PATH holding only an empty folder means no git can be found.
  EnvVar path("PATH", tmp / "bin");
  NewRun r = run_new_in(tmp.path(), false);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(
      r.out,
      std::string(
          "\nCreated your site: my-site\n\nGit isn't installed. You can develop your site now.\n"
          "Install Git before deploying, then run git init -b main in your site folder.\n") +
          kNextSteps);
  EXPECT_FALSE(fs::exists(tmp / "my-site/.git"));
}

TEST(RunNew, SkippedGitPrintsNothingAboutGit) {
  TempDir tmp;
  NewRun r = run_new_in(tmp.path(), true);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, std::string("\nCreated your site: my-site\n") + kNextSteps);
  EXPECT_FALSE(fs::exists(tmp / "my-site/.git"));
}

TEST(RunNew, FailingGitIsReportedAfterTheSiteExists) {
  TempDir tmp;
  tmp.write("bin/git", "#!/bin/sh\nexit 3\n");
  fs::permissions(tmp / "bin/git", fs::perms::owner_all);
  EnvVar path("PATH", tmp / "bin");
  NewRun r = run_new_in(tmp.path(), false);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "\nCreated your site: my-site\n");
  EXPECT_EQ(r.err,
            "plim: Your site was created, but Git setup failed.\n\nOpen the my-site folder and "
            "run:\n  git init -b main\n");
  // The site files stay in place even though the command returns 1.
  EXPECT_TRUE(fs::exists(tmp / "my-site/site/index.html"));
}

// A git in the working folder is never run through an empty or relative PATH element.
TEST(FindOnPath, SkipsRelativeElements) {
  TempDir tmp;
  tmp.write("bin/git", "#!/bin/sh\n");
  tmp.write("work/git", "#!/bin/sh\n");
  tmp.write("plain/git", "not executable");
  fs::permissions(tmp / "bin/git", fs::perms::owner_all);
  fs::permissions(tmp / "work/git", fs::perms::owner_all);
  WorkingDir cwd(tmp / "work");
  struct Case {
    std::string path, want;
  } cases[] = {
      {":" + (tmp / "bin"), tmp / "bin/git"},
      {".:bin:" + (tmp / "plain") + ":" + (tmp / "bin"), tmp / "bin/git"},
      {"", ""},
      {".", ""},
      {tmp / "plain", ""},
  };
  // An empty leading element is skipped; "." would find work/git because work is the working
  // folder, and "bin" is relative, so both are skipped, as is plain/git, which cannot be executed;
  // an empty PATH finds nothing.
  for (const auto& c : cases) {
    EnvVar path("PATH", c.path);
    EXPECT_EQ(find_on_path("git"), c.want) << c.path;
  }
}

TEST(RunNew, SecondRunWithTheSameNameFails) {
  TempDir tmp;
  ASSERT_EQ(run_new_in(tmp.path(), true).code, 0);
  tmp.write("my-site/site/index.html", "changed");
  NewRun r = run_new_in(tmp.path(), true);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "plim: mkdir my-site: file exists\n");
  // The first site's edited file is not overwritten by the second run.
  EXPECT_EQ(tmp.read("my-site/site/index.html"), "changed");
}

}  // namespace
}  // namespace plim::cli
