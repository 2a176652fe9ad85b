/*
 * Starts a program with posix_spawn, writes the optional input text to its standard input and
 * collects its standard output and error at the same time, then reaps it and decodes how it ended.
 * One poll loop serves all three pipes until each is closed or the deadline passes. On a timeout
 * the child gets SIGKILL, and waitpid still collects it afterwards. The parent closes its copies
 * of the child's pipe ends right after the spawn, so that reads reach end of file once the child
 * exits. EnvironmentWith builds the child's default environment from the process's own.
 */
#include "e2e/run_plim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace plim::e2e {
namespace {

// An end holding -1 is closed. The poll loop relies on this, because poll ignores negative
// descriptors.
struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int fds[2];
    // With O_CLOEXEC the child keeps only the copies dup2 puts on 0, 1 and 2. The other pipe ends
    // do not leak into it.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The pointers aim into `strings`, so `strings` must stay alive and unresized while they are used.
// The trailing nullptr ends the list, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

// An entry without '=' takes its whole text as its name. For example, environ {HOME=/h, PATH=/p}
// with overrides {"PATH=/x"} and remove {"HOME"} gives {"PATH=/x"}, because the overrides are
// appended last.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides,
                                         const std::vector<std::string>& remove) {
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view name = name_of(*e);
    bool dropped = false;
    for (const std::string& r : remove) dropped |= name == r;
    for (const std::string& o : overrides) dropped |= name == name_of(o);
    if (!dropped) env.emplace_back(*e);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

PlimResult RunPlim(const PlimRun& run) { return RunPlim(PLIM_BINARY, run); }

PlimResult RunPlim(const std::string& binary, const PlimRun& run) {
  PlimResult result;
  // A child that exits before reading its input must not kill the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);

  Pipe in, out, err;
  if (!out.open() || !err.open() || (run.stdin_text && !in.open())) {
    result.spawn_error = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (run.stdin_text) {
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  if (!run.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.cwd.c_str());

  std::vector<std::string> argv_strings{binary};
  argv_strings.insert(argv_strings.end(), run.args.begin(), run.args.end());
  std::vector<std::string> env_strings = run.env ? *run.env : EnvironmentWith({});
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<char*> envp = pointers(env_strings);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Without these closes the parent would still hold write ends of out and err. Its reads would
  // then never see end of file, and every run would last until the timeout.
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  if (rc != 0) {
    result.spawn_error = std::string("posix_spawn: ") + std::strerror(rc);
    close_fd(in.write);
    close_fd(out.read);
    close_fd(err.read);
    return result;
  }

  // When there is no input text, `in.write` stays -1, and the write branch of the loop never runs.
  const std::string input = run.stdin_text.value_or("");
  size_t written = 0;
  if (in.write >= 0) {
    ::fcntl(in.write, F_SETFL, O_NONBLOCK);
    // With empty input the write end closes at once, so the child reads end of file immediately.
    if (input.empty()) close_fd(in.write);
  }
  const auto deadline = std::chrono::steady_clock::now() + run.timeout;
  while (out.read >= 0 || err.read >= 0 || in.write >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
    // The wait is bounded by the time left, so a silent child still reaches the timeout check.
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Only the first two entries are read ends. A read of 0, or a failure other than EINTR, closes
    // that stream, which ends its polling.
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      char buf[65536];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close_fd(i == 0 ? out.read : err.read);
      }
    }
    if (fds[2].revents != 0) {
      ssize_t n = ::write(in.write, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // The end closes once every byte is written or on a hard error. Since SIGPIPE is ignored, a
      // child that stopped reading shows up here as a failed write.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
        close_fd(in.write);
    }
  }
  // After a timeout break, descriptors may still be open. Each close is a no-op on a -1 end.
  close_fd(in.write);
  close_fd(out.read);
  close_fd(err.read);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A signal death leaves exit_code at its default of -1.
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace plim::e2e
