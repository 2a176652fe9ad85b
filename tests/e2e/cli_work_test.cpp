// Command lines that pass every check reach the command's work; work this build does not
// contain fails with one failure line and exit 1, and never pretends to succeed.
#include <filesystem>

#include "e2e/cli_case.h"

namespace plim::e2e {
namespace {

std::string unavailable(const std::string& command) {
  return "plim: " + command + " is not available in this build yet\n";
}

TEST(CliWork, UnavailableWorkFailsWithOneLine) {
  ExpectCases({
      {{"pull"}, "", unavailable("pull"), 1},
      {{"pull", "--snips-only"}, "", unavailable("pull"), 1},
      {{"setup"}, "", unavailable("setup"), 1},
      {{"deploy"}, "", unavailable("deploy"), 1},
      {{"deploy", "-https", "-domain", "example.com", "-expected-ips", "192.0.2.1, 192.0.2.2"},
       "",
       unavailable("deploy"),
       1},
      {{"https"}, "", unavailable("https"), 1},
      // The destination is chosen before the publish flags are refused for https.
      {{"https", "--with-snips"}, "", unavailable("https"), 1},
      {{"rollback"}, "", unavailable("rollback"), 1},
      {{"rollback", "--list"}, "", unavailable("rollback"), 1},
      {{"rollback", "20260101-abc"}, "", unavailable("rollback"), 1},
      {{"backup", "site.backup"}, "", unavailable("backup"), 1},
      {{"restore", "site.backup"}, "", unavailable("restore"), 1},
      {{"update-server"}, "", unavailable("update-server"), 1},
      {{"update-server", "--recover"}, "", unavailable("update-server"), 1},
  });
}

TEST(CliWork, PullRefusesLeftoverArgumentsAsAFailure) {
  ExpectCases({
      {{"pull", "extra"}, "", "plim: unexpected pull arguments\n", 1},
      {{"pull", "--theme-only", "--", "x"}, "", "plim: unexpected pull arguments\n", 1},
  });
}

TEST(CliWork, StatusOutsideASiteFailsWithOneLine) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  PlimResult r = RunPlim(Args({"status"}, dir.path()));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(r.err.starts_with("plim: ")) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

// A `new` that prints help or is refused leaves the current folder as it was.
TEST(CliWork, NewCreatesNothingWhenItCannotFinish) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"new", "x", "--help"}, {"new", "a", "b"}, {"new", "_x"}}) {
    SCOPED_TRACE(Describe(args));
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    RunPlim(Args(args, dir.path()));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

}  // namespace
}  // namespace plim::e2e
