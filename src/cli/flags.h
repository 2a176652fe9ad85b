// The conventional option parser shared by every command that takes options.
//
// Syntax: an option is `-name` or `--name`. A non-boolean option takes its value as
// `-name=value` or as the next argument; a boolean option is set by `-name` and may be given a
// value only as `-name=value` (1, 0, t, f, T, F, true, false, TRUE, FALSE, True, False).
// Integers read like source-code literals: optional sign, then decimal, 0x/0o/0b prefixes, a
// leading 0 for octal, and `_` between digits. Parsing stops at the first argument that is not
// an option ("-" alone counts as not an option) or right after `--`; everything from there on
// is left over.
//
// When `-h`, `-help`, `--h` or `--help` is given and no option of that name is defined, parsing
// ends with kHelp. Malformed command lines end with kError and one of these messages:
//   "flag provided but not defined: -%s"
//   "flag needs an argument: -%s"
//   "invalid value %q for flag -%s: %v"      (%v: "parse error" or "value out of range")
//   "invalid boolean value %q for -%s: %v"
//   "bad flag syntax: %s"
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace plim::cli {

enum class OptionKind { kBool, kInt, kString };

// One option a command accepts. `default_value` is written as the option's own syntax would
// accept it ("3000", "true", "" for an empty string); the table's author guarantees it parses.
struct OptionDef {
  std::string_view name;  // without dashes
  OptionKind kind;
  std::string_view default_value;
  std::string_view description;
};

struct ParseOutcome {
  enum Kind { kParsed, kHelp, kError };
  Kind kind = kParsed;
  std::string message;  // the error line without a line break, for kError
};

// The options of one command and, after parse(), their values. Not thread-safe; one per run.
class OptionSet {
 public:
  explicit OptionSet(std::span<const OptionDef> defs);

  // Parses `args` (the words after the command name). Values given before an error stay set.
  ParseOutcome parse(std::span<const std::string> args);

  // Values by name; the name must be one of the defs of the matching kind (anything else is a
  // programming error: it asserts, and reads as the zero value when assertions are off).
  [[nodiscard]] bool get_bool(std::string_view name) const;
  [[nodiscard]] int64_t get_int(std::string_view name) const;
  [[nodiscard]] const std::string& get_string(std::string_view name) const;
  // True if the option appeared on the command line (even with its default value).
  [[nodiscard]] bool was_given(std::string_view name) const;
  // The arguments after the options.
  [[nodiscard]] const std::vector<std::string>& rest() const { return rest_; }

 private:
  struct Value {
    bool flag = false;
    int64_t number = 0;
    std::string text;
    bool given = false;
  };
  const Value& value_of(std::string_view name, OptionKind kind) const;
  ParseOutcome set(size_t index, std::string_view value);

  std::span<const OptionDef> defs_;
  std::vector<Value> values_;
  std::vector<std::string> rest_;
};

// The option list of a help text: options in ascending byte order of their names, each as
// "  -name[ kind]\n    \t<description>[ (default <value>)]\n"; the default is shown only when it
// is not the zero value (false, 0, ""), and string defaults are quoted.
std::string format_option_list(std::span<const OptionDef> defs);

// Reads an integer option value as described above, into a signed 64-bit number. Errors read
// "parse error" (not a number) or "value out of range".
Result<int64_t> parse_int_value(std::string_view text);
// Reads a boolean option value; the error reads "parse error".
Result<bool> parse_bool_value(std::string_view text);

}  // namespace plim::cli
