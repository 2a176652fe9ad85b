/*
 * Runs a child with posix_spawn, with standard input on /dev/null and standard output and error
 * either on a pipe or on /dev/null. While the child runs, a cancel hook on the context can SIGKILL
 * it; the parent drains the pipe and then waits for the child. find_on_path and
 * environment_without build the absolute program path and environment that a Command expects.
 */
#include "proc/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// Passed to the child when Command.env is unset, and read by environment_without.
extern char** environ;

namespace plim::proc {
namespace {

// Collects the child's output until it closes its end of the pipe or `ctx` ends.
void drain(const Context& ctx, int fd, size_t limit, std::string& out) {
  char buf[4096];
  while (!ctx.done()) {
    pollfd p{fd, POLLIN, 0};
    // The 100 ms timeout makes the loop recheck ctx.done() while the child is silent.
    int r = ::poll(&p, 1, 100);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return;
    if (r == 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 means every write end is closed, including any copy held by the child's own
    // children.
    if (n <= 0) return;
    size_t room = limit > out.size() ? limit - out.size() : 0;
    // Bytes past the limit are still read and dropped so the child never blocks on a full pipe.
    out.append(buf, std::min(room, static_cast<size_t>(n)));
  }
}

}  // namespace

Result<Outcome> run(const Context& ctx, const Command& command) {
  // A context that has already ended spawns nothing.
  if (auto err = ctx.err()) return fail(*err);
  std::vector<char*> argv;
  // posix_spawn takes non-const pointers; the strings stay alive until the spawn returns.
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (command.env) {
    for (const std::string& e : *command.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }

  int pipe_fds[2] = {-1, -1};
  // O_CLOEXEC keeps both ends out of other children; dup2 onto 1 and 2 gives the child copies
  // without the flag.
  if (command.capture && ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    return fail(Error::from_errno(errno, "run " + command.program));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (command.capture) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    if (command.capture_stderr) {
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // The child gets its own process group, so a terminal's Ctrl-C reaches only plim, which
  // then ends the child itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The empty mask keeps the child from inheriting signals blocked in the calling thread.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, command.program.c_str(), &actions, &attr, argv.data(),
                         command.env ? envp.data() : environ);
  // The attributes are destroyed whether or not the spawn succeeded.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent must drop its write end, or drain would never see end of file.
  if (command.capture) ::close(pipe_fds[1]);
  if (rc != 0) {
    if (command.capture) ::close(pipe_fds[0]);
    return fail(Error::from_errno(rc, "run " + command.program));
  }

  Outcome outcome;
  {
    // The hook lives until the end of this block, covering both drain and waitpid, so cancellation
    // during either kills the child and waitpid still reaps it.
    auto stop = ctx.on_cancel([pid] { ::kill(pid, SIGKILL); });
    if (command.capture) {
      drain(ctx, pipe_fds[0], command.capture_limit, outcome.output);
      ::close(pipe_fds[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return fail(Error::from_errno(errno, "wait for " + command.program));
    }
    // A child ended by a signal keeps exit_code -1.
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  }
  // If the context ended while the child ran, its error wins over the outcome.
  if (auto err = ctx.err()) return fail(*err);
  return outcome;
}

std::string find_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string_view rest(path);
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // With no colon left, the whole remainder is consumed, ending the loop after this element.
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    // Relative elements (the empty one included) would run a program that happens to lie in
    // the working folder, such as a site folder someone else prepared; they are skipped.
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate(dir);
    candidate += '/';
    candidate.append(program);
    struct stat st {};
    // stat follows links; the target must be a regular file that access reports as executable.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

std::vector<std::string> environment_without(bool (*drop)(std::string_view name),
                                             const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  // Each entry's name is the text before '='; an entry without '=' is matched as a whole.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (!drop(entry.substr(0, entry.find('=')))) out.emplace_back(entry);
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

}  // namespace plim::proc
