/*
 * Runs one child process with posix_spawn. Its standard input is an inherited descriptor, a pipe
 * fed by a thread, or /dev/null; its standard output and error go to pipes read by Drain threads.
 * execute spawns the child, registers a cancel callback that kills it, reaps it in two steps, and
 * then gives both drains one shared grace period before stopping them. The result is chosen in a
 * fixed order: context error, output write failure, error-stream write failure, clean exit, ssh
 * host-key warning, and finally exit status or signal.
 */
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "base/unique_fd.h"
#include "proc/run.h"
#include "remote/command.h"
#include "remote/output_limits.h"

extern char** environ;

namespace plim::remote {
namespace {

using namespace std::chrono_literals;

// Both drains share one deadline of this length after the child exits, because a process that
// inherited the pipes can keep them open past the child's end.
constexpr auto kStreamGrace = 2s;

// Copies one output pipe of the child into a writer (or nowhere) until the pipe closes or
// `stop` is set. The first failed write is kept; reading stops there, so the child sees a
// closed pipe.
class Drain {
 public:
  Drain(UniqueFd fd, stream::Writer* out) : fd_(std::move(fd)), out_(out) {
    // The thread is started in the body, after every member has been initialised (thread_ is
    // declared last), so run() sees a complete object.
    thread_ = std::thread([this] { run(); });
  }
  ~Drain() { stop(); }
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;

  // Waits until the pipe closes or `until` passes.
  void wait_until(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mu_);
    cv_.wait_until(lock, until, [this] { return done_; });
  }
  // Setting stop_ makes run() leave its loop within one 50 ms poll. The destructor calls stop()
  // again, and the joinable check makes that second call a no-op.
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] std::optional<Error> error() const { return error_; }

 private:
  void run() {
    char buf[64 * 1024];
    // A poll with a 50 ms timeout, rather than a blocking read, lets stop_ be noticed even when
    // the pipe never closes.
    while (!stop_) {
      pollfd p{fd_.get(), POLLIN, 0};
      int r = ::poll(&p, 1, 50);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) continue;
      ssize_t n = ::read(fd_.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // n == 0 means end of file, once every write end has closed; any other read error also ends
      // the drain.
      if (n <= 0) break;
      // A null writer still reads the pipe, so the child never blocks on a full pipe.
      if (out_ != nullptr && !error_) {
        auto st = out_->write(std::string_view(buf, static_cast<size_t>(n)));
        if (!st) {
          error_ = st.error();
          break;
        }
      }
    }
    // The read end is closed before done_ is signalled, so a child that is still writing sees a
    // closed pipe.
    fd_ = UniqueFd();
    std::lock_guard lock(mu_);
    done_ = true;
    cv_.notify_all();
  }

  UniqueFd fd_;
  stream::Writer* out_;
  std::optional<Error> error_;
  std::atomic<bool> stop_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Feeds a stream into the child's standard input, then closes it. A child that stops
// reading ends the feed (the broken pipe is not a failure of the run).
void feed(UniqueFd fd, stream::Reader* in) {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  // SIGPIPE is blocked only on this thread, so a write to a child that closed its input fails with
  // an error instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &block, nullptr);
  char buf[64 * 1024];
  for (;;) {
    auto n = in->read(buf);
    // A read error of the input stream ends the feed just like end of input: the error is dropped,
    // and the child sees end of file.
    if (!n || *n == 0) break;
    stream::FdWriter w(fd.get());
    if (!w.write(std::string_view(buf, *n))) break;
  }
  fd = UniqueFd();
  // Consume a SIGPIPE this thread may have raised, so it is not delivered later.
  timespec zero{};
  // With a zero timeout, sigtimedwait takes each pending SIGPIPE without waiting, and the loop
  // ends at the first call that finds none.
  while (sigtimedwait(&block, nullptr, &zero) > 0) {
  }
}

Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(Error::from_errno(errno, "pipe"));
  return std::pair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

Error exit_error(int status) {
  if (WIFSIGNALED(status)) {
    const char* name = ::sigabbrev_np(WTERMSIG(status));
    // SIGKILL reads "signal: killed", which is what a child killed on cancellation gives; other
    // signals use their abbreviation, such as "signal: TERM".
    std::string desc = WTERMSIG(status) == SIGKILL ? "killed" : (name ? name : "unknown");
    return Error("signal: " + desc);
  }
  return Error(fmt::format("exit status {}", WEXITSTATUS(status)));
}

}  // namespace

Status execute(const Context& ctx, const Command& command) {
  if (command.name == "extract-server") {
    return fail("the embedded server program is not part of this build");
  }
  // A context that has already ended fails here, before any pipe or process is created.
  if (auto e = ctx.err()) return fail(*e);
  std::string program = proc::find_on_path(command.name);
  if (program.empty()) return failf("{}: executable file not found in $PATH", command.name);

  bool ssh = command.name == "ssh" || command.name == "scp";
  SshErrorWriter ssh_err(command.err_out);
  // For ssh and scp, the error stream goes through SshErrorWriter around command.err_out, whose
  // changed() is checked after a failed run.
  stream::Writer* err_out = ssh ? &ssh_err : command.err_out;

  auto out_pipe = make_pipe();
  auto err_pipe = make_pipe();
  if (!out_pipe || !err_pipe) return fail(!out_pipe ? out_pipe.error() : err_pipe.error());
  std::optional<std::pair<UniqueFd, UniqueFd>> in_pipe;
  UniqueFd null_in;
  // in_fd takes precedence over in: a stream is fed only when no descriptor is given, and with
  // neither the child reads /dev/null.
  if (command.in_fd < 0 && command.in != nullptr) {
    auto p = make_pipe();
    if (!p) return fail(p.error());
    in_pipe = std::move(*p);
  } else if (command.in_fd < 0) {
    null_in = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (null_in.get() < 0) return fail(Error::from_errno(errno, "open /dev/null"));
  }
  int child_in = command.in_fd >= 0 ? command.in_fd
                 : in_pipe          ? in_pipe->first.get()
                                    : null_in.get();

  // dup2 onto 0, 1 and 2 gives the child copies without close-on-exec. Every pipe end made here
  // keeps O_CLOEXEC, so the child holds no other end of these pipes.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, child_in, 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe->second.get(), 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe->second.get(), 2);
  if (!command.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, command.dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with an empty signal mask and default handling of SIGPIPE, SIGINT and
  // SIGTERM, whatever this process blocks or ignores.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_store{command.name};
  argv_store.insert(argv_store.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  // argv and envp point into these string copies, which must stay alive until posix_spawn returns.
  std::vector<std::string> env_store = command.env;
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(),
                         command.env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns an errno value instead of setting errno, which is why rc is the code
  // passed here.
  if (rc != 0) return fail(Error::from_errno(rc, "start " + command.name));

  // The parent keeps only its ends of the pipes.
  out_pipe->second = UniqueFd();
  // If the parent kept the write ends, the drains would never see end of file after the child
  // exits.
  err_pipe->second = UniqueFd();
  std::thread feeder;
  if (in_pipe) {
    // Closing the parent's copy of the read end lets the feeder's writes fail with a broken pipe
    // once the child closes its input, instead of blocking on a full pipe.
    in_pipe->first = UniqueFd();
    feeder = std::thread(feed, std::move(in_pipe->second), command.in);
  }
  null_in = UniqueFd();
  Drain out_drain(std::move(out_pipe->first), command.out);
  Drain err_drain(std::move(err_pipe->first), err_out);

  std::mutex mu;
  bool exited = false;
  // The callback and the reaping share mu and exited, so SIGKILL is sent only while the pid still
  // names this child and never after it has been reaped.
  auto reg = ctx.on_cancel([&] {
    std::lock_guard lock(mu);
    if (!exited) ::kill(pid, SIGKILL);
  });
  siginfo_t info{};
  // WNOWAIT waits for the exit but leaves the child unreaped, which keeps its pid reserved until
  // exited is set under the lock; waitpid then reaps it.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(mu);
    exited = true;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  reg = Context::Registration();

  auto until = std::chrono::steady_clock::now() + kStreamGrace;
  out_drain.wait_until(until);
  err_drain.wait_until(until);
  out_drain.stop();
  err_drain.stop();
  if (feeder.joinable()) feeder.join();

  // A cancelled context is reported ahead of the exit status, since the kill itself ends the child
  // with SIGKILL.
  if (auto e = ctx.err()) return fail(*e);
  if (auto e = out_drain.error()) return fail(*e);
  if (auto e = err_drain.error()) return fail(*e);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  // The host-key warning is reported only for a failed run; an ssh run that warned but exited with
  // 0 has already succeeded above.
  if (ssh && ssh_err.changed()) return fail(host_key_changed_error());
  return fail(exit_error(status));
}

}  // namespace plim::remote
