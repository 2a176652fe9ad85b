// Rejected command lines: exit code 2, the exact text on each stream, and no failure line.
#include "e2e/cli_case.h"
#include "e2e/cli_texts.h"

namespace plim::e2e {
namespace {

using namespace texts;

// Each case gives the arguments, the expected standard output, the expected standard error and the
// exit code. Unknown words, single-dash spellings of flags, an empty argument and capitalised
// known commands such as Help or VERSION all count as unknown, and print the overview on standard
// error.
TEST(CliUsage, UnknownCommandsPrintTheOverviewOnStandardError) {
  ExpectCases({
      {{"frobnicate"}, "", kOverview, 2},
      {{"-help"}, "", kOverview, 2},
      {{"-v"}, "", kOverview, 2},
      {{""}, "", kOverview, 2},
      {{"Help"}, "", kOverview, 2},
      {{"VERSION"}, "", kOverview, 2},
      {{"--dev"}, "", kOverview, 2},
  });
}

// A name starting with an underscore or a dash, holding a dot, a space or a path step, or empty,
// is refused. So are a missing name, two names, and a name followed by an unknown flag.
TEST(CliUsage, NewNeedsExactlyOneValidName) {
  ExpectCases({
      {{"new"}, "", kOverview, 2},
      {{"new", "a", "b"}, "", kOverview, 2},
      {{"new", "-x"}, "", kOverview, 2},
      {{"new", "_site"}, "", kOverview, 2},
      {{"new", "-site"}, "", kOverview, 2},
      {{"new", "my.site"}, "", kOverview, 2},
      {{"new", "my site"}, "", kOverview, 2},
      {{"new", "../up"}, "", kOverview, 2},
      {{"new", ""}, "", kOverview, 2},
      {{"new", "--starter"}, "", kOverview, 2},
      {{"new", "--skip-git", "-s"}, "", kOverview, 2},
  });
}

TEST(CliUsage, CommandsWithoutOptions) {
  // admin takes at most one word, so an unknown flag, a second word or words after --help print
  // this line rather than the overview.
  const std::string admin = "Usage: plim admin [email]\n";
  // preview accepts exactly one of the lower-case words sign-in or contact. A missing, different,
  // extra or capitalised word, or --help, prints this line.
  const std::string preview = "Usage: plim email preview <sign-in|contact>\n";
  // The commands refuse in different ways. status falls back to the overview, while reset refuses
  // with both streams empty. An unknown email subcommand prints the bare email usage. backup needs
  // exactly one word that is not a flag, and restore refuses a lone dash as the file.
  ExpectCases({
      {{"status", "extra"}, "", kOverview, 2},
      {{"status", "-x"}, "", kOverview, 2},
      {{"status", "--help", "x"}, "", kOverview, 2},
      {{"reset", "extra"}, "", "", 2},
      {{"reset", "-x"}, "", "", 2},
      {{"reset", "--help", "x"}, "", "", 2},
      {{"admin", "-x"}, "", admin, 2},
      {{"admin", "a", "b"}, "", admin, 2},
      {{"admin", "--help", "x"}, "", admin, 2},
      {{"email", "preview"}, "", preview, 2},
      {{"email", "preview", "welcome"}, "", preview, 2},
      {{"email", "preview", "sign-in", "x"}, "", preview, 2},
      {{"email", "preview", "--help"}, "", preview, 2},
      {{"email", "preview", "Sign-in"}, "", preview, 2},
      {{"email", "x"}, "", "Usage: plim email\n", 2},
      {{"email", "--help", "x"}, "", "Usage: plim email\n", 2},
      {{"backup"}, "", "Usage: plim backup <backup-file>\n", 2},
      {{"backup", "-x"}, "", "Usage: plim backup <backup-file>\n", 2},
      {{"backup", "a", "b"}, "", "Usage: plim backup <backup-file>\n", 2},
      {{"restore", "-"}, "", "Usage: plim restore <backup-file>\n", 2},
      {{"update", "x"}, "", "Usage: plim update\n", 2},
      {{"update", "-x"}, "", "Usage: plim update\n", 2},
  });
}

TEST(CliUsage, LeftoverArgumentsAfterOptions) {
  // dev, setup, deploy and https take only options, so any word left after parsing gives the
  // overview. That includes a word after "--" and a lone dash. rollback allows one word, with or
  // without --list, and refuses a second one silently, as update-server does.
  ExpectCases({
      {{"dev", "extra"}, "", kOverview, 2},
      {{"dev", "-port", "3001", "extra"}, "", kOverview, 2},
      {{"dev", "--", "-port"}, "", kOverview, 2},
      {{"dev", "-"}, "", kOverview, 2},
      {{"setup", "extra"}, "", kOverview, 2},
      {{"deploy", "extra"}, "", kOverview, 2},
      {{"https", "-https", "example.com"}, "", kOverview, 2},
      {{"rollback", "a", "b"}, "", "", 2},
      {{"rollback", "--list", "a", "b"}, "", "", 2},
      {{"update-server", "extra"}, "", "", 2},
  });
}

TEST(CliUsage, PortsOutsideTheRange) {
  // These values parse as integers but lie outside the port range, so they get the overview rather
  // than a flag error. The hex spelling 0x10000 is 65536, one past 65535, which shows that hex is
  // parsed.
  ExpectCases({
      {{"dev", "-port", "70000"}, "", kOverview, 2},
      {{"dev", "-port=65536"}, "", kOverview, 2},
      {{"dev", "--port", "-1"}, "", kOverview, 2},
      {{"dev", "-port", "0x10000"}, "", kOverview, 2},
  });
}

TEST(CliUsage, OptionErrorsThenTheCommandHelp) {
  // A flag error is one line followed by that command's help. Double-dash and "=" spellings are
  // reported with a single dash. A value too large for an integer gives "value out of range",
  // while 70000 above reaches the port check. Quotes and a raw byte in a value are shown escaped.
  // Three dashes or an empty flag name is bad syntax. An empty boolean after "=" is still invalid.
  // deploy and https share one help text, named per command.
  ExpectCases({
      {{"dev", "-bogus"}, "", "flag provided but not defined: -bogus\n" + kDevHelp, 2},
      {{"dev", "--bogus=1"}, "", "flag provided but not defined: -bogus\n" + kDevHelp, 2},
      {{"dev", "-port"}, "", "flag needs an argument: -port\n" + kDevHelp, 2},
      {{"dev", "-port=abc"},
       "",
       "invalid value \"abc\" for flag -port: parse error\n" + kDevHelp,
       2},
      {{"dev", "-port", "99999999999999999999"},
       "",
       "invalid value \"99999999999999999999\" for flag -port: value out of range\n" + kDevHelp,
       2},
      {{"dev", "-port", "a\"b\xff"},
       "",
       "invalid value \"a\\\"b\\xff\" for flag -port: parse error\n" + kDevHelp,
       2},
      {{"dev", "---port"}, "", "bad flag syntax: ---port\n" + kDevHelp, 2},
      {{"dev", "-=1"}, "", "bad flag syntax: -=1\n" + kDevHelp, 2},
      {{"pull", "-bogus"}, "", "flag provided but not defined: -bogus\n" + kPullHelp, 2},
      {{"pull", "-snips-only=maybe"},
       "",
       "invalid boolean value \"maybe\" for -snips-only: parse error\n" + kPullHelp,
       2},
      {{"setup", "-target", "x"}, "", "flag provided but not defined: -target\n" + kSetupHelp, 2},
      {{"deploy", "-https=yes"},
       "",
       "invalid boolean value \"yes\" for -https: parse error\n" + DeployHelp("deploy"),
       2},
      {{"https", "-domain"}, "", "flag needs an argument: -domain\n" + DeployHelp("https"), 2},
      {{"deploy", "-www-redirect="},
       "",
       "invalid boolean value \"\" for -www-redirect: parse error\n" + DeployHelp("deploy"),
       2},
      // rollback and update-server print their help on standard output even after an error.
      {{"rollback", "-bogus"}, kRollbackHelp, "flag provided but not defined: -bogus\n", 2},
      {{"update-server", "-recover=2"},
       kUpdateServerHelp,
       "invalid boolean value \"2\" for -recover: parse error\n",
       2},
  });
}

}  // namespace
}  // namespace plim::e2e
