// A plim dev process on a free port for one test, and a small HTTP client for it.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace plim::e2e {

struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// Sends one request to 127.0.0.1:port over a fresh connection (raw HTTP/1.1).
HttpAnswer http(int port, const std::string& method, const std::string& target,
                const std::vector<std::string>& extra_headers = {});

class DevServer {
 public:
  // Starts `plim dev -port 0` in `folder` with standard input from /dev/null and waits for
  // the address line. Check ok() before use.
  explicit DevServer(const std::string& folder);
  ~DevServer();  // Ctrl-C and wait
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  [[nodiscard]] bool ok() const { return port_ > 0; }
  [[nodiscard]] int port() const { return port_; }
  // Sends SIGINT and waits; returns the exit code and fills out/err.
  int stop();
  [[nodiscard]] const std::string& out() const { return out_; }
  [[nodiscard]] const std::string& err() const { return err_; }
  // The log so far (standard error).
  std::string log();
  // Polls /_plim/reload until it differs from `revision` or a few seconds pass.
  std::string wait_revision_change(const std::string& revision);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  int port_ = 0;
  std::string out_, err_;
  void drain();
};

}  // namespace plim::e2e
