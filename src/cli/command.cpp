/*
 * Shared steps of the command handlers: assembling a command's help, parsing its options so that
 * -h or an option error ends the run with the right exit code, and turning a Status into an exit
 * code with a "plim:" failure line.
 */
#include "cli/command.h"

#include "cli/run.h"

namespace plim::cli {

bool Invocation::asks_for_help() const {
  return words.size() == 2 && (words[1] == "-h" || words[1] == "--help");
}

std::string help_text(const Command& command) {
  std::string text(command.help);
  if (command.help_lists_options) text += format_option_list(command.options);
  text += '\n';
  return text;
}

int show_help(const Invocation& inv) {
  inv.io.out << help_text(inv.command);
  return kExitOK;
}

std::optional<int> parse_options(const Invocation& inv, OptionSet& options) {
  ParseOutcome outcome = options.parse(inv.rest());
  if (outcome.kind == ParseOutcome::kParsed) return std::nullopt;

  // With kAsRequested, help goes to standard output only when the first word after the command is
  // -h or --help; for "plim deploy --bad -h" it goes to standard error.
  bool help_on_stdout = inv.command.parser_help == ParserHelp::kStdout;
  if (!help_on_stdout && inv.words.size() >= 2) {
    help_on_stdout = inv.words[1] == "-h" || inv.words[1] == "--help";
  }
  std::ostream& help_stream = help_on_stdout ? inv.io.out : inv.io.err;
  if (outcome.kind == ParseOutcome::kHelp) {
    help_stream << help_text(inv.command);
    return kExitOK;
  }
  // The error line is written to standard error before the help, and the run ends with the usage
  // code.
  inv.io.err << outcome.message << '\n';
  help_stream << help_text(inv.command);
  return kExitUsage;
}

int report_failure(std::ostream& err, const Error& error) {
  err << "plim: " << error.message() << '\n';
  return kExitFailure;
}

int finish(const Invocation& inv, const Status& work) {
  if (work) return kExitOK;
  return report_failure(inv.io.err, work.error());
}

}  // namespace plim::cli
