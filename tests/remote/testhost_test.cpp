// The runner against a real OpenSSH server: the disposable test host of ../shared/testhost.
// These tests need root and a running test host whose variables are in the environment
// (eval "$(testhost env)"); otherwise they skip and say why.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "remote/admin_ops.h"
#include "remote/output_limits.h"
#include "remote/shell.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace plim::remote {
namespace {

using plim::testing::TempDir;
namespace fs = std::filesystem;

// Returns an empty string for an unset variable, so callers test for emptiness instead of null.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Puts a folder first on $PATH for one test.
class PathFirst {
 public:
  // Saves the current PATH before prepending, and the destructor writes that saved value back, so
  // nested PathFirst objects undo their changes as they are destroyed.
  explicit PathFirst(const std::string& dir) : old_(env("PATH")) {
    ::setenv("PATH", (dir + ":" + old_).c_str(), 1);
  }
  ~PathFirst() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

class TestHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the test host needs root; skipped";
    if (env("TESTHOST_SSH_CONFIG").empty() || !fs::exists(env("TESTHOST_SSH_CONFIG"))) {
      GTEST_SKIP()
          << "no test host: run ../shared/testhost/testhost up and eval \"$(testhost env)\"";
    }
    // Programs looked up by name, such as the ssh of the check command in the first test, are
    // found in TESTHOST_BIN before the rest of PATH.
    path_ = std::make_unique<PathFirst>(env("TESTHOST_BIN"));
  }

  // A session that runs commands with execute and keeps its connection state in this test's
  // temporary folder, where the first test expects the master socket as folder/ssh.
  Session session(const std::string& target) {
    Session s;
    s.run = execute;
    s.folder = folder.path();
    s.target = target;
    s.in_fd = -1;
    return s;
  }

  // Successful authentications the test host's sshd has logged so far.
  static size_t authentications() {
    std::string log = plim::testing::read_file(env("TESTHOST_JOURNAL") + "/ssh.service.log");
    size_t n = 0;
    // Restarting the search one byte after each hit counts every occurrence once. That includes
    // logins from earlier tests, which is why tests compare against a count taken beforehand.
    for (size_t at = log.find("Accepted publickey"); at != std::string::npos;
         at = log.find("Accepted publickey", at + 1)) {
      ++n;
    }
    return n;
  }

  TempDir folder;
  // Held by pointer because it may only be made after the skip checks; its destructor restores
  // PATH when the fixture goes away.
  std::unique_ptr<PathFirst> path_;
};

TEST_F(TestHostTest, RunsOfOneCommandShareOneConnectionClosedAtTheEnd) {
  Session s = session(env("TESTHOST_NAME"));
  RemoteFn remote = s.remote();
  size_t before = authentications();
  // Each command must print its own text minus the five characters "echo ", so "echo two" must
  // yield "two\n".
  for (const char* text : {"echo one", "echo two", "echo three"}) {
    std::string out;
    stream::StringWriter sink(out);
    auto st = remote(Context::background(), text, false, &sink);
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(out, std::string(text).substr(5) + "\n");
  }
  std::string uploaded = "uploaded bytes 'quoted'\n";
  stream::StringReader in(uploaded);
  ASSERT_TRUE(s.upload()(Context::background(), "/tmp/plim-upload test", in));
  std::string back;
  stream::StringWriter back_sink(back);
  ASSERT_TRUE(remote(Context::background(), "cat -- " + shell_quote("/tmp/plim-upload test"), false,
                     &back_sink));
  EXPECT_EQ(back, uploaded);
  s.cleanup("rm -f -- " + shell_quote("/tmp/plim-upload test"));
  // Three commands, an upload, a read-back and a cleanup cost a single new public-key login, which
  // shows they reused one master connection.
  EXPECT_EQ(authentications(), before + 1);
  EXPECT_TRUE(fs::exists(folder / "ssh"));  // the master's socket

  s.close();
  EXPECT_FALSE(fs::exists(folder / "ssh"));
  Command check;
  check.name = "ssh";
  check.args = connection_options(folder.path());
  check.args.insert(check.args.end(), {"-O", "check", "--", env("TESTHOST_NAME")});
  // With the socket gone, ssh -O check against the same host must fail, confirming that the master
  // itself has exited.
  EXPECT_FALSE(execute(Context::background(), check));
}

TEST_F(TestHostTest, RootOnlyCaptureThroughSudoForTheDeployAccount) {
  Session s = session("deploy@" + env("TESTHOST_NAME"));
  std::string prompts;
  stream::StringWriter prompt_sink(prompts);
  s.err_out = &prompt_sink;
  auto cleanup = [&](std::string_view text) { s.cleanup(text); };
  auto [bytes, st] = capture_admin(Context::background(), "sh -c 'id -u; cat /etc/shadow | wc -l'",
                                   s.remote(), cleanup, false, &prompt_sink);
  ASSERT_TRUE(st) << st.error().message() << "\n" << prompts;
  // Root's user ID, then the line count of a file only root can read.
  ASSERT_GT(bytes.size(), 3U) << bytes;
  EXPECT_EQ(bytes.substr(0, 2), "0\n") << bytes;
  EXPECT_EQ(bytes.back(), '\n');
  EXPECT_EQ(bytes.substr(2).find_first_not_of("0123456789\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.substr(2, 1), "0") << bytes;
  // The staging file is gone.
  std::string left;
  stream::StringWriter left_sink(left);
  // grep -c prints 0 and exits non-zero when nothing matches, so || true keeps the exit status at
  // zero while the output still says 0.
  ASSERT_TRUE(
      s.remote()(Context::background(), "ls /tmp | grep -c plim-state || true", false, &left_sink));
  EXPECT_EQ(left, "0\n");
  s.close();
}

TEST_F(TestHostTest, ChangedHostKeyGivesTheIdentityError) {
  // A client whose saved key for the test host is another one.
  TempDir client;
  Command keygen;
  keygen.name = "ssh-keygen";
  keygen.args = {"-q", "-N", "", "-t", "ed25519", "-f", client / "other"};
  ASSERT_TRUE(execute(Context::background(), keygen));
  std::string pub = plim::testing::read_file(client / "other.pub");
  std::string known = plim::testing::read_file(env("TESTHOST_KNOWN_HOSTS"));
  // The host names are the first field of the first line of the test host's known_hosts. Pairing
  // them with a freshly made key makes the saved key differ from the server's.
  std::string hosts = known.substr(0, known.find(' '));
  std::istringstream parts(pub);
  std::string type, key;
  parts >> type >> key;
  client.write("known_hosts", hosts + " " + type + " " + key + "\n");
  std::string config = plim::testing::read_file(env("TESTHOST_SSH_CONFIG"));
  size_t at = config.find("UserKnownHostsFile \"");
  ASSERT_NE(at, std::string::npos);
  // at + 20 skips the text UserKnownHostsFile plus its space and opening quote. That makes end the
  // closing quote, so the whole directive is replaced.
  size_t end = config.find('"', at + 20);
  config.replace(at, end + 1 - at, "UserKnownHostsFile \"" + (client / "known_hosts") + "\"");
  client.write("ssh_config", config);
  client.write("bin/ssh",
               "#!/bin/sh\nexec /usr/bin/ssh -F '" + (client / "ssh_config") + "' \"$@\"\n");
  fs::permissions(client / "bin/ssh", fs::perms(0755));
  // Prepended after the fixture's PathFirst, so this wrapper ssh, which uses the edited config, is
  // found before TESTHOST_BIN.
  PathFirst first(client / "bin");

  std::string err;
  stream::StringWriter err_sink(err);
  Session s = session(env("TESTHOST_NAME"));
  s.err_out = &err_sink;
  auto st = s.remote()(Context::background(), "true", false, nullptr);
  ASSERT_FALSE(st);
  EXPECT_TRUE(is(st.error(), host_key_changed_error())) << st.error().message() << "\n" << err;
  EXPECT_NE(err.find("REMOTE HOST IDENTIFICATION HAS CHANGED"), std::string::npos);
}

}  // namespace
}  // namespace plim::remote
