/*
 * Creates a new site folder: makes the directory, writes each starter file exclusively below a
 * root handle, loads the result as a site to check it, sets up ignoring of session files and the
 * media folder, then optionally runs git init inside it. run_git spawns Git with the Git location
 * variables removed and silent standard streams, killing it on cancellation. new_site prints
 * progress and next steps to `out`, and run_new turns its status into exit code 0 or 1 with the
 * message on `err`.
 */
#include "cli/new_site.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "fsafe/files.h"
#include "fsafe/ignore.h"
#include "fsafe/root.h"
#include "proc/run.h"
#include "site/load.h"
#include "starter/files.h"

extern char** environ;

namespace plim::cli {
namespace {

// Variables that would point a git run at another repository than the new site's.
constexpr std::array<std::string_view, 4> kGitLocationVars = {"GIT_DIR", "GIT_WORK_TREE",
                                                              "GIT_COMMON_DIR", "GIT_INDEX_FILE"};

// Creates `path` below `root` exclusively (never over an existing entry) and writes `bytes`.
Status write_new_file(const fsafe::Root& root, std::string_view path, std::string_view bytes) {
  // Parent folders are made first, then pinned so the file is opened relative to that directory
  // handle.
  std::string_view dir = fsafe::path_dir(path);
  if (auto st = fsafe::make_dirs(root, dir, 0755); !st) return st;
  auto parent = fsafe::pinned_dir(root, dir);
  if (!parent) return fail(parent.error());
  std::string name(fsafe::path_base(path));
  // O_EXCL refuses an existing entry and O_NOFOLLOW a symlink as the last component, so a starter
  // file never replaces anything already there.
  int fd = ::openat(parent->fd(), name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(Error::from_errno(errno, fmt::format("open {}", path)));
  // Partial writes are continued; a zero-byte write is reported as EIO so the loop cannot spin.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = n < 0 ? errno : EIO;
      ::close(fd);
      return fail(Error::from_errno(e, fmt::format("write {}", path)));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return fail(Error::from_errno(errno, fmt::format("close {}", path)));
  return {};
}

bool is_git_location_var(std::string_view entry) {
  for (std::string_view name : kGitLocationVars) {
    // The name must be followed by '=', so an entry like GIT_DIRECTORY=x is kept; the size test
    // keeps the index in bounds.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return true;
  }
  return false;
}

// Runs `argv` in `dir` with the process environment minus the Git location variables and
// the standard streams on /dev/null. Cancelling `ctx` kills the child. Returns its exit
// status, or an error when it could not run or ended by a signal.
Status run_git(const Context& ctx, const std::string& git, const std::vector<std::string>& args,
               const std::string& dir) {
  std::vector<char*> argv;
  // posix_spawn takes char*, but the strings are only read and outlive the call.
  argv.push_back(const_cast<char*>(git.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!is_git_location_var(*e)) envp.push_back(*e);
  }
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    // Standard input reads from /dev/null and both outputs go there, so git can neither prompt nor
    // print.
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // The child changes into `dir` before exec, leaving this process's working folder as it is.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, git.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number rather than setting errno.
  if (rc != 0) return fail(Error::from_errno(rc, "run git"));

  // The registration lasts while `stop` is in scope, so cancelling during the wait kills git with
  // SIGKILL, which then ends as "git was stopped".
  auto stop = ctx.on_cancel([pid] { ::kill(pid, SIGKILL); });
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(Error::from_errno(errno, "wait for git"));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) return failf("git exited with status {}", WEXITSTATUS(status));
  return fail("git was stopped");
}

}  // namespace

Status create_site(const std::string& folder, bool starter) {
  // mkdir fails with EEXIST on an existing folder, so a new site is never written into one.
  if (::mkdir(folder.c_str(), 0755) != 0) return fail(Error::from_errno(errno, "mkdir " + folder));
  auto root = fsafe::Root::open(folder);
  if (!root) return fail(root.error());
  for (const starter::File& file : starter::SiteFiles(starter)) {
    if (auto st = write_new_file(*root, file.path, file.bytes); !st) return st;
  }
  // Loading the written files checks that the starter set forms a valid site before the remaining
  // setup.
  if (auto project = site::load(folder); !project) return fail(project.error());
  if (auto st = fsafe::ignore_session_files(folder); !st) return st;
  // Made relative to the root's directory handle rather than by path.
  if (::mkdirat(root->fd(), "plim/media", 0755) != 0)
    return fail(Error::from_errno(errno, "mkdir plim/media"));
  return {};
}

std::string find_on_path(const std::string& program) { return proc::find_on_path(program); }

Status new_site(const Context& ctx, const std::string& name, bool starter, bool skip_git,
                std::ostream& out) {
  if (auto st = create_site(name, starter); !st) return st;
  fmt::print(out, "\nCreated your site: {}\n", name);
  if (!skip_git) {
    std::string git = find_on_path("git");
    // A missing Git is not an error: the site is already usable for development.
    if (git.empty()) {
      fmt::print(out,
                 "\nGit isn't installed. You can develop your site now.\nInstall Git before "
                 "deploying, then run git init -b main in your site folder.\n");
    } else if (auto st = run_git(ctx, git, {"init", "--quiet", "-b", "main"}, name); !st) {
      // The site folder stays in place after a Git failure, and the message tells the user how to
      // finish that step.
      return failf(
          "Your site was created, but Git setup failed.\n\nOpen the {} folder and run:\n  git "
          "init -b main",
          name);
    } else {
      fmt::print(out, "\nGit is ready on the main branch. No commit has been made yet.\n");
    }
  }
  fmt::print(out,
             "\nStart developing:\n  cd {}\n  plim dev\n\nWhen you're ready to publish:\n  plim "
             "deploy\n\nPlimCMS will save your settings and offer to commit your changes before "
             "deploying.\n\n",
             name);
  return {};
}

int run_new(const Context& ctx, const std::string& name, bool starter, bool skip_git,
            std::ostream& out, std::ostream& err) {
  // out is flushed before the error goes to err, so the progress lines come first when both reach
  // one terminal.
  if (auto st = new_site(ctx, name, starter, skip_git, out); !st) {
    out.flush();
    fmt::print(err, "plim: {}\n", st.error().message());
    return 1;
  }
  return 0;
}

}  // namespace plim::cli
