/*
 * Tests capture_admin, which runs an admin command on the server and returns its output along with
 * a status. FakeServer stands in for the remote runner: it logs each command and answers from a
 * prefix table, and its cleanup callback records the commands capture_admin asks to have run
 * later. A root account runs the command directly; any other account goes through a private
 * staging file that is filled under sudo, read back with cat, and then scheduled for removal. The
 * failure table ties each failing step to its message and the number of cleanups it leaves.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/admin_ops.h"
#include "remote/output_limits.h"

namespace plim::remote {
namespace {

// A server stand-in: records every command text with its terminal flag and answers from a
// table of (command prefix, output, failure).
struct FakeServer {
  struct Answer {
    std::string prefix;
    std::string output;
    std::string failure;  // empty: success
  };
  // Searched in order, so the first entry whose prefix matches wins.
  std::vector<Answer> answers;
  std::vector<std::string> log;
  std::vector<std::string> cleanups;

  RemoteFn remote() {
    // Logs tty runs with a "tty " prefix, writes the answer's output when a writer is given, then
    // reports its failure if one is set; a command that matches no prefix fails. The lambda
    // captures this, so the server must outlive the function.
    return [this](const Context&, std::string_view text, bool tty, stream::Writer* out) -> Status {
      log.push_back(std::string(tty ? "tty " : "") + std::string(text));
      for (const auto& a : answers) {
        if (text.substr(0, a.prefix.size()) == a.prefix) {
          if (out != nullptr) {
            if (auto st = out->write(a.output); !st) return st;
          }
          // A non-empty failure is returned even though the output has already been written.
          if (!a.failure.empty()) return fail(a.failure);
          return {};
        }
      }
      return fail("unexpected command");
    };
  }
  std::function<void(std::string_view)> cleanup() {
    return [this](std::string_view text) { cleanups.emplace_back(text); };
  }
};

const std::string kCommand = "/usr/local/bin/plim-server '-export-state' '-name' 'a'";

TEST(StreamAdminTest, RootRunsDirectly) {
  FakeServer server;
  server.answers = {{kCommand, "{\"state\":1}", ""}};
  // The true argument selects the root path: a single direct run and nothing to clean up.
  auto [bytes, st] = capture_admin(Context::background(), kCommand, server.remote(),
                                   server.cleanup(), true, nullptr);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(bytes, "{\"state\":1}");
  EXPECT_EQ(server.log, std::vector<std::string>{kCommand});
  EXPECT_TRUE(server.cleanups.empty());
}

TEST(StreamAdminTest, OtherAccountsGoThroughARootOnlyFile) {
  FakeServer server;
  // The mktemp answer ends in a newline, which must be stripped before the path is quoted into the
  // later commands.
  server.answers = {{"umask 077; mktemp", "/tmp/plim-state.Ab3dE6gH9j\n", ""},
                    {"sudo -- ", "[sudo] password for deploy: ", ""},
                    {"cat -- ", "{\"state\":2}", ""}};
  std::string prompts;
  stream::StringWriter pw(prompts);
  auto [bytes, st] =
      capture_admin(Context::background(), kCommand, server.remote(), server.cleanup(), false, &pw);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(bytes, "{\"state\":2}");
  // The sudo run uses a terminal, and its output, here the password prompt, goes to the given
  // writer rather than into the captured bytes.
  EXPECT_EQ(prompts, "[sudo] password for deploy: ");
  EXPECT_EQ(server.log,
            (std::vector<std::string>{"umask 077; mktemp /tmp/plim-state.XXXXXXXXXX",
                                      "tty sudo -- " + kCommand + " > '/tmp/plim-state.Ab3dE6gH9j'",
                                      "cat -- '/tmp/plim-state.Ab3dE6gH9j'"}));
  // Exactly one removal of the staging file is scheduled once its path is known.
  EXPECT_EQ(server.cleanups, std::vector<std::string>{"rm -f -- '/tmp/plim-state.Ab3dE6gH9j'"});
}

struct Failure {
  const char* label;
  std::vector<FakeServer::Answer> answers;
  bool root;
  std::string message;
  size_t cleanups;
};

TEST(StreamAdminTest, FailureTable) {
  const std::string path = "/tmp/plim-state.Ab3dE6gH9j";
  // Cleanups are 0 when the staging path is rejected or never used (root runs) and 1 once a valid
  // path exists; only the sudo failure keeps its bare message, while read-back and root failures
  // gain the "could not read live state" prefix.
  const std::vector<Failure> cases = {
      {"odd staging path",
       {{"umask", "/tmp/x; rm -rf /\n", ""}},
       false,
       "unexpected state staging path",
       0},
      {"short staging path",
       {{"umask", "/tmp/plim-state.abc\n", ""}},
       false,
       "unexpected state staging path",
       0},
      {"sudo refused",
       {{"umask", path, ""}, {"sudo", "", "exit status 1"}},
       false,
       "exit status 1",
       1},
      {"read back failed",
       {{"umask", path, ""}, {"sudo", "", ""}, {"cat", "", "exit status 1"}},
       false,
       "could not read live state: exit status 1",
       1},
      {"root run failed",
       {{"/usr", "", "exit status 2"}},
       true,
       "could not read live state: exit status 2",
       0},
      {"state too large",
       {{"umask", path, ""},
        {"sudo", "", ""},
        {"cat", std::string(LimitedOutput::kLimit + 1, 'x'), ""}},
       false,
       "could not read live state: remote state exceeds size limit",
       1},
  };
  // Each case gets a new server, so logs and cleanups do not carry over from earlier cases.
  for (const auto& c : cases) {
    FakeServer server;
    server.answers = c.answers;
    auto [bytes, st] = capture_admin(Context::background(), kCommand, server.remote(),
                                     server.cleanup(), c.root, nullptr);
    ASSERT_FALSE(st) << c.label;
    EXPECT_EQ(st.error().message(), c.message) << c.label;
    EXPECT_EQ(server.cleanups.size(), c.cleanups) << c.label;
  }
}

TEST(StreamAdminTest, ExactlyEightMiBIsCaptured) {
  FakeServer server;
  // Output of exactly kLimit bytes is accepted in full; the failure table shows kLimit + 1 is
  // refused.
  server.answers = {{kCommand, std::string(LimitedOutput::kLimit, 's'), ""}};
  auto [bytes, st] = capture_admin(Context::background(), kCommand, server.remote(),
                                   server.cleanup(), true, nullptr);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(bytes.size(), LimitedOutput::kLimit);
}

}  // namespace
}  // namespace plim::remote
