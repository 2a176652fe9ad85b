// The runner itself, driven with standard tools so that a fault in it cannot hide behind plim.
#include "e2e/run_plim.h"

#include <gtest/gtest.h>

#include <csignal>

#include "support/temp_dir.h"

namespace plim::e2e {
namespace {

TEST(RunPlim, PassesInputAndCapturesBothStreams) {
  PlimRun run;
  run.args = {"-c", "cat; printf 'to err' >&2; exit 3"};
  run.stdin_text = std::string(200000, 'x');  // more than a pipe holds at once
  PlimResult r = RunPlim("/bin/sh", run);
  EXPECT_EQ(r.out, *run.stdin_text);
  EXPECT_EQ(r.err, "to err");
  EXPECT_EQ(r.exit_code, 3);
}

TEST(RunPlim, UsesTheWorkingFolderAndEnvironment) {
  testing::TempDir dir;
  PlimRun run;
  run.args = {"-c", "pwd; printf '%s|%s' \"$PLIM_E2E_A\" \"${HOME-unset}\""};
  run.cwd = dir.path();
  run.env = EnvironmentWith({"PLIM_E2E_A=1"}, {"HOME"});
  PlimResult r = RunPlim("/bin/sh", run);
  EXPECT_EQ(r.out, dir.path() + "\n1|unset");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(RunPlim, ReportsSignalsAndSpawnFailures) {
  PlimRun run;
  run.args = {"-c", "kill -TERM $$"};
  PlimResult r = RunPlim("/bin/sh", run);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.exit_code, -1);

  PlimResult missing = RunPlim("/nonexistent/plim", PlimRun{});
  EXPECT_NE(missing.spawn_error, "");
}

}  // namespace
}  // namespace plim::e2e
