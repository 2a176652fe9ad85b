// A pseudo-terminal for one run of the built plim executable: the test types and reads the
// screen, as a developer at a terminal does.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace plim::e2e {

// A pseudo-terminal for one plim run: the test types and reads the screen.
class Terminal {
 public:
  Terminal(const std::vector<std::string>& args, const std::string& cwd,
           const std::vector<std::string>& env) {
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (::chdir(cwd.c_str()) != 0) ::_exit(127);
      std::vector<char*> argv{const_cast<char*>(PLIM_BINARY)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      ::execve(PLIM_BINARY, argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  // Reads the screen until `text` appears (or 20 s pass); true when it did.
  bool wait_for(const std::string& text) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (screen_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until || !read_some(100)) return false;
    }
    return true;
  }
  void type(const std::string& text) {
    ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Reads the rest of the screen and the exit code.
  int wait() {
    while (read_some(100)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  [[nodiscard]] const std::string& screen() const { return screen_; }

 private:
  // False once the terminal is closed.
  bool read_some(int millis) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, millis) <= 0) return true;
    char buf[1024];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    screen_.append(buf, static_cast<size_t>(n));
    return true;
  }
  pid_t pid_ = -1;
  int master_ = -1;
  bool waited_ = false;
  std::string screen_;
};

}  // namespace plim::e2e
