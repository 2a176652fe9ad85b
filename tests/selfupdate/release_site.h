// A stand-in for the release site: release_site.py serving HTTPS on 127.0.0.1 with a
// certificate from a throwaway CA made with openssl for this test run.
//
// Each test writes its own release folder (`case_name`) below the site's root and points the
// updater at url(mode, case_name); the mode picks the server's answer (see release_site.py):
// "plain", "redirect-https", "redirect-http", "redirect-loop", "declare-big" or "truncate".
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/encoding.h"
#include "proc/run.h"
#include "support/temp_dir.h"

extern char** environ;

namespace plim::testing {

class ReleaseSite {
 public:
  ReleaseSite() {
    // Readable by every user: one test runs plim as an unprivileged user against this site.
    ::chmod(dir_.path().c_str(), 0755);
    std::filesystem::create_directories(root());
    make_certificates();
    start();
  }
  ~ReleaseSite() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  ReleaseSite(const ReleaseSite&) = delete;
  ReleaseSite& operator=(const ReleaseSite&) = delete;

  [[nodiscard]] bool ready() const { return port_ > 0; }
  [[nodiscard]] std::string root() const { return dir_ / "site"; }
  [[nodiscard]] std::string ca_file() const { return dir_ / "ca.pem"; }
  [[nodiscard]] std::string url(const std::string& mode, const std::string& case_name) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + mode + "/" + case_name;
  }

  // Writes a file of the release folder `case_name` ("latest.txt", "<version>/SHA256SUMS",
  // "<version>/plim-linux-amd64").
  void write(const std::string& case_name, const std::string& file,
             const std::string& bytes) const {
    dir_.write("site/" + case_name + "/" + file, bytes);
  }

  // A whole release folder: latest.txt naming `version`, and under it the asset with the
  // SHA256SUMS line that lists it (plus a line for another platform).
  void publish(const std::string& case_name, const std::string& version,
               const std::string& asset_name, const std::string& asset) const {
    write(case_name, "latest.txt", version + "\n");
    write(case_name, version + "/" + asset_name, asset);
    write(case_name, version + "/SHA256SUMS",
          sha256_hex("other") + "  plim-darwin-arm64\n" + sha256_hex(asset) + "  " + asset_name +
              "\n");
  }

 private:
  void openssl(const std::vector<std::string>& args) const {
    proc::Command c;
    c.program = proc::find_on_path("openssl");
    c.args = args;
    auto r = proc::run(Context::background(), c);
    ASSERT_TRUE(r && r->ok()) << "openssl " << args.at(0);
  }

  void make_certificates() const {
    std::string d = dir_.path() + "/";
    dir_.write("leaf.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", d + "ca.key", "-out", d + "ca.pem", "-days", "2", "-subj",
             "/CN=plim test release CA"});
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", d + "leaf.key", "-out", d + "leaf.csr", "-subj", "/CN=127.0.0.1"});
    openssl({"x509", "-req", "-in", d + "leaf.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
             "-CAcreateserial", "-out", d + "leaf.pem", "-days", "2", "-extfile", d + "leaf.ext"});
    ::chmod((d + "ca.pem").c_str(), 0644);
  }

  void start() {
    std::string python = proc::find_on_path("python3");
    ASSERT_FALSE(python.empty()) << "python3 is needed for the release site stand-in";
    std::string port_file = dir_ / "port";
    std::vector<std::string> args = {
        python,        std::string(PLIM_SOURCE_DIR) + "/tests/selfupdate/release_site.py",
        "--root",      root(),
        "--cert",      dir_ / "leaf.pem",
        "--key",       dir_ / "leaf.key",
        "--port-file", port_file};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&pid_, python.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // The server writes its port once it listens; a server that died never will.
    for (;;) {
      std::string port = dir_.read("port");
      if (!port.empty()) {
        port_ = std::stoi(port);
        return;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        FAIL() << "the release site stand-in did not start";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace plim::testing
