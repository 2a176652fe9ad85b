// The command table and what a command handler receives.
//
// Every command is one row of data: its names, its help text, its options and its handler.
// run() finds the row by the first argument (exact, case-sensitive match) and calls the
// handler, which checks the rest of the command line, does or delegates the work and returns
// the exit code. A handler never throws.
#pragma once

#include <array>
#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "cli/flags.h"

namespace plim::cli {

// The three standard streams of one run. Prompts read `in`.
struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// Where the option parser prints the help it shows for -h/-help or after an option error.
enum class ParserHelp {
  // Standard output when the word right after the command is exactly -h or --help;
  // standard error otherwise.
  kAsRequested,
  // Always standard output.
  kStdout,
};

struct Command;

struct Invocation {
  const Context& ctx;
  const Command& command;
  std::span<const std::string> words;  // the whole command line; words[0] is the command name
  const Streams& io;

  // The words after the command name.
  [[nodiscard]] std::span<const std::string> rest() const { return words.subspan(1); }
  // True when the command line is exactly two words and the second is -h or --help.
  [[nodiscard]] bool asks_for_help() const;
};

using Handler = int (*)(const Invocation&);

struct Command {
  std::array<std::string_view, 3> names;  // the name, then aliases; unused slots are empty
  std::string_view help;                  // help text up to (not including) the option list
  std::span<const OptionDef> options;     // options the parser accepts (may be empty)
  bool help_lists_options;                // the help text ends with the option list
  ParserHelp parser_help;
  Handler run;
};

// All commands in the order dispatch checks them.
std::span<const Command> commands();
// The command named exactly `word`, or nullptr.
const Command* find_command(std::string_view word);

// The complete help of a command: its text, the option list when it has one, and the final
// empty line.
std::string help_text(const Command& command);

// Prints the command's help on standard output (help the user asked for); returns kExitOK.
int show_help(const Invocation& inv);

// Parses the command's options from the words after the command name. Returns the exit code
// when the command line ends here: 0 after printing the help for -h/-help, 2 after printing an
// option error on standard error followed by the help (streams as `parser_help` says).
// Returns nullopt when the options parsed; the leftover words are in `options.rest()`.
std::optional<int> parse_options(const Invocation& inv, OptionSet& options);

// Prints "plim: <message>" on standard error and returns the failure exit code.
int report_failure(std::ostream& err, const Error& error);
// The exit code of a command's work: success, or the failure line for its error.
int finish(const Invocation& inv, const Status& work);

}  // namespace plim::cli
