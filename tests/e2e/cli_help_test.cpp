// Help that the user asks for: the overview, every command's help, and the stream it goes to.
#include "e2e/cli_case.h"
#include "e2e/cli_texts.h"

namespace plim::e2e {
namespace {

using namespace texts;

// The overview goes to standard output with exit code 0 for no words, help, --help or -h, and any
// words after those are ignored, even an unknown option such as -bogus.
TEST(CliHelp, OverviewOnStandardOutput) {
  ExpectCases({
      {{}, kOverview, "", 0},
      {{"help"}, kOverview, "", 0},
      {{"--help"}, kOverview, "", 0},
      {{"-h"}, kOverview, "", 0},
      {{"help", "anything"}, kOverview, "", 0},
      {{"-h", "dev", "-bogus"}, kOverview, "", 0},
  });
}

// Extra words after version are ignored; its help is printed only when -h or --help is the one
// word after version or --version, so version --help extra still prints the version line.
TEST(CliHelp, VersionLineAndVersionHelp) {
  ExpectCases({
      {{"version"}, kVersionLine, "", 0},
      {{"--version"}, kVersionLine, "", 0},
      {{"version", "extra"}, kVersionLine, "", 0},
      {{"version", "-x"}, kVersionLine, "", 0},
      {{"version", "--help", "extra"}, kVersionLine, "", 0},
      {{"version", "--help"}, kVersionHelp, "", 0},
      {{"version", "-h"}, kVersionHelp, "", 0},
      {{"--version", "-h"}, kVersionHelp, "", 0},
  });
}

// Both help spellings are checked for every command, fifteen commands in all; deploy and https
// share one text, as do backup and restore, differing only in the command named on the usage line.
TEST(CliHelp, EveryCommandHelpOnStandardOutput) {
  std::vector<CliCase> cases;
  const std::vector<std::pair<std::string, std::string>> helps = {
      {"new", kNewHelp},
      {"reset", kResetHelp},
      {"dev", kDevHelp},
      {"status", kStatusHelp},
      {"admin", kAdminHelp},
      {"email", kEmailHelp},
      {"pull", kPullHelp},
      {"setup", kSetupHelp},
      {"deploy", DeployHelp("deploy")},
      {"https", DeployHelp("https")},
      {"rollback", kRollbackHelp},
      {"backup", BackupHelp("backup")},
      {"restore", BackupHelp("restore")},
      {"update-server", kUpdateServerHelp},
      {"update", kUpdateHelp},
  };
  for (const auto& [command, help] : helps) {
    cases.push_back({{command, "-h"}, help, "", 0});
    cases.push_back({{command, "--help"}, help, "", 0});
  }
  ExpectCases(cases);
}

// For new, a help flag anywhere among the words wins over the site name and the other options.
TEST(CliHelp, NewReadsHelpAnywhereAmongItsWords) {
  ExpectCases({
      {{"new", "x", "--help"}, kNewHelp, "", 0},
      {{"new", "--starter", "-h", "my-site"}, kNewHelp, "", 0},
      {{"new", "a", "b", "-h"}, kNewHelp, "", 0},
  });
}

// The option parser's help goes to standard output only when the word right after the
// command is exactly -h or --help; rollback and update-server always use standard output.
TEST(CliHelp, OptionParserHelpStreams) {
  // Spellings the option parser takes as help, such as -help, --h and --help=1, still exit with 0;
  // after a leading --help, a later unknown option is not reported.
  ExpectCases({
      {{"dev", "-help"}, "", kDevHelp, 0},
      {{"dev", "--h"}, "", kDevHelp, 0},
      {{"dev", "-port", "1", "--help"}, "", kDevHelp, 0},
      {{"dev", "--help", "-bogus"}, kDevHelp, "", 0},
      {{"pull", "--snips-only", "-h"}, "", kPullHelp, 0},
      {{"setup", "-help"}, "", kSetupHelp, 0},
      {{"deploy", "-https", "-h"}, "", DeployHelp("deploy"), 0},
      {{"https", "--help=1"}, "", DeployHelp("https"), 0},
      {{"rollback", "--list", "-h"}, kRollbackHelp, "", 0},
      {{"rollback", "-help"}, kRollbackHelp, "", 0},
      {{"update-server", "--recover", "--help"}, kUpdateServerHelp, "", 0},
  });
}

}  // namespace
}  // namespace plim::e2e
