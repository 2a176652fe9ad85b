#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "remote/command.h"
#include "remote/output_limits.h"
#include "support/temp_dir.h"

namespace plim::remote {
namespace {

using plim::testing::TempDir;
using namespace std::chrono_literals;

// Puts a folder of stand-in programs first on $PATH for one test.
class FakePath {
 public:
  FakePath() : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", (bin_.path() + ":" + old_).c_str(), 1);
  }
  ~FakePath() { ::setenv("PATH", old_.c_str(), 1); }
  // Writes an sh script and marks it executable so execute can find it by name through PATH.
  void script(const std::string& name, const std::string& body) const {
    bin_.write(name, "#!/bin/sh\n" + body);
    ::chmod((bin_ / name).c_str(), 0755);
  }

 private:
  TempDir bin_;
  std::string old_;
};

// Output and error go to the caller's strings when given and to local strings otherwise.
Status run_sh(const std::string& script, std::string* out = nullptr, std::string* err = nullptr,
              stream::Reader* in = nullptr, const Context& ctx = Context::background()) {
  std::string o, e;
  stream::StringWriter ow(out ? *out : o), ew(err ? *err : e);
  Command cmd;
  cmd.name = "sh";
  cmd.args = {"-c", script};
  cmd.in = in;
  cmd.out = &ow;
  cmd.err_out = &ew;
  return execute(ctx, cmd);
}

TEST(ExecuteTest, StreamsFolderAndEnvironment) {
  TempDir dir;
  std::string out, err;
  stream::StringReader in("from stdin\n");
  Command cmd;
  cmd.name = "sh";
  cmd.args = {"-c", "cat; pwd; echo \"$PLIM_X\"; echo oops >&2"};
  cmd.dir = dir.path();
  cmd.env = {"PLIM_X=set", "PATH=/usr/bin:/bin"};
  cmd.in = &in;
  stream::StringWriter ow(out), ew(err);
  cmd.out = &ow;
  cmd.err_out = &ew;
  auto st = execute(Context::background(), cmd);
  ASSERT_TRUE(st) << st.error().message();
  char real[4096];
  // The temporary path may pass through symlinks, and the shell prints the resolved folder, so the
  // expected text uses realpath.
  ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(out, "from stdin\n" + std::string(real) + "\nset\n");
  EXPECT_EQ(err, "oops\n");
}

TEST(ExecuteTest, FailuresAreErrors) {
  auto st = run_sh("exit 3");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "exit status 3");
  // The shell kills itself, so the status reports the signal rather than an exit code.
  st = run_sh("kill -9 $$");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "signal: killed");
  Command missing;
  missing.name = "plim-no-such-program";
  st = execute(Context::background(), missing);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "plim-no-such-program: executable file not found in $PATH");
}

TEST(ExecuteTest, OutputStillOpenAfterExitDoesNotHang) {
  // A background child keeps standard output open, as an SSH master connection does.
  std::string out;
  // The backgrounded sleep keeps the output pipe open, but execute must still return once the
  // shell has exited, with only the text already written.
  auto st = run_sh("sleep 5 & echo started", &out);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(out, "started\n");
}

TEST(ExecuteTest, EndedContextKillsChild) {
  TempDir dir;
  const std::string marker = dir / "started";
  Context ctx = Context::background().with_cancel();
  std::thread canceller([&] {
    // Cancel once the child has shown it is running.
    while (!std::filesystem::exists(marker)) std::this_thread::sleep_for(10ms);
    ctx.cancel();
  });
  auto st = run_sh("touch '" + marker + "'; sleep 60", nullptr, nullptr, nullptr, ctx);
  canceller.join();
  ASSERT_FALSE(st);
  // The error must be the cancellation, not the exit status of the killed child.
  EXPECT_TRUE(is(st.error(), canceled_error()));
}

TEST(ExecuteTest, FailedWriteOfOutputIsTheError) {
  LimitedOutput small;
  // Only one byte of room is left, so the echo's 24 bytes overflow it and the writer's own error
  // becomes the error of the run.
  ASSERT_TRUE(small.write(std::string(LimitedOutput::kLimit - 1, 'x')));
  Command cmd;
  cmd.name = "sh";
  cmd.args = {"-c", "echo more than one byte"};
  cmd.out = &small;
  auto st = execute(Context::background(), cmd);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "remote state exceeds size limit");
}

TEST(ExecuteTest, HostKeyWarningOfFailedSshRunIsTheIdentityError) {
  FakePath path;
  const std::string warning =
      "echo '@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@' >&2\n"
      "echo '@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @' >&2\n";
  struct Case {
    std::string program;
    std::string body;
    bool identity_error;
  };
  // The script is rewritten for each case under the same name, so a later ssh case replaces the
  // earlier one.
  const std::vector<Case> cases = {
      {"ssh", warning + "exit 255\n", true},
      {"scp", warning + "exit 1\n", true},
      {"ssh", warning + "exit 0\n", false},  // the same text on a successful run changes nothing
      {"git", warning + "exit 1\n", false},  // only ssh and scp are watched
  };
  for (const auto& c : cases) {
    path.script(c.program, c.body);
    std::string err;
    stream::StringWriter ew(err);
    Command cmd;
    cmd.name = c.program;
    cmd.err_out = &ew;
    auto st = execute(Context::background(), cmd);
    // The warning still reaches the caller's error stream in every case, whatever status comes
    // back.
    EXPECT_NE(err.find("REMOTE HOST IDENTIFICATION"), std::string::npos) << c.body;
    if (c.identity_error) {
      ASSERT_FALSE(st);
      EXPECT_TRUE(is(st.error(), host_key_changed_error()));
    } else if (!st) {
      EXPECT_FALSE(is(st.error(), host_key_changed_error())) << c.body;
    }
  }
}

}  // namespace
}  // namespace plim::remote
