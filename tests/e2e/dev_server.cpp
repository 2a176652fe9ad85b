/*
 * Runs the plim binary as a child `dev` server with its output streams on pipes, and waits for the
 * address line to learn the port it chose. The free function sends one raw HTTP request to that
 * port. drain() reads both pipes without blocking into out_ and err_, and the constructor, log()
 * and stop() each call it. stop() interrupts the child and waits for it, then makes the pipes
 * blocking so the last drain reads to end of file. The destructor stops first, then closes the
 * read ends.
 */
#include "e2e/dev_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/raw_http.h"

extern char** environ;

namespace plim::e2e {

HttpAnswer http(int port, const std::string& method, const std::string& target,
                const std::vector<std::string>& extra_headers) {
  std::string req = method + " " + target + " HTTP/1.1\r\nConnection: close\r\n";
  // A Host header for the loopback port is added only when no extra header starts with exactly
  // "Host:". Tests use this to pose as a remote or LAN client.
  bool has_host = false;
  for (const auto& h : extra_headers) {
    has_host = has_host || h.rfind("Host:", 0) == 0;
    req += h + "\r\n";
  }
  if (!has_host) req += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  req += "\r\n";
  testing::RawAnswer raw = testing::parse_answer(testing::exchange(port, req, 5000), false);
  HttpAnswer a;
  a.status = raw.status;
  for (auto& [name, value] : raw.headers) a.headers[name] = std::move(value);
  a.body = std::move(raw.body);
  return a;
}

DevServer::DevServer(const std::string& folder) {
  int out[2], err[2];
  // If a pipe cannot be made, port_ stays 0, so ok() is false.
  if (::pipe(out) != 0 || ::pipe(err) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  // The child closes the read ends, and the parent closes the write ends below. This way each pipe
  // reaches end of file once the child exits.
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addclose(&fa, err[0]);
  // Port 0 lets the server pick a free port, which is then read from its printed address.
  const char* argv[] = {PLIM_BINARY, "dev", "-port", "0", nullptr};
  int rc = posix_spawn(&pid_, PLIM_BINARY, &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  ::fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  ::fcntl(err_fd_, F_SETFL, O_NONBLOCK);
  // On spawn failure the read ends stay open and are closed by the destructor.
  if (rc != 0) {
    pid_ = -1;
    return;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    drain();
    size_t at = out_.find("Website  http://127.0.0.1:");
    if (at != std::string::npos && out_.find('\n', at) != std::string::npos) {
      port_ = std::stoi(out_.substr(at + 26));
      return;
    }
    int status = 0;
    // If the child exits before printing the address, pid_ is cleared so stop() returns -1. A last
    // drain keeps its error text for the test failure message.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      drain();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void DevServer::drain() {
  char buf[4096];
  for (auto [fd, s] : {std::pair{out_fd_, &out_}, std::pair{err_fd_, &err_}}) {
    ssize_t n = 0;
    while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0) s->append(buf, static_cast<size_t>(n));
  }
}

std::string DevServer::log() {
  drain();
  return err_;
}

std::string DevServer::wait_revision_change(const std::string& revision) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string now = revision;
  while (std::chrono::steady_clock::now() < deadline) {
    now = http(port_, "GET", "/_plim/reload").body;
    if (now != revision) return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // On timeout, the last body seen is returned, which still equals `revision`.
  return now;
}

int DevServer::stop() {
  // Returns -1 if the server never started or was already stopped, so the destructor calling
  // stop() again does nothing.
  if (pid_ < 0) return -1;
  ::kill(pid_, SIGINT);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // Read what is left once the process has ended.
  ::fcntl(out_fd_, F_SETFL, 0);
  ::fcntl(err_fd_, F_SETFL, 0);
  drain();
  // Returns -1 if the child ended by a signal rather than exiting.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

DevServer::~DevServer() {
  stop();
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

}  // namespace plim::e2e
