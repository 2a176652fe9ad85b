// The text form of a site's .env file: NAME=value assignments, one a line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plim::localenv {

// Parses .env text. Lines are split at line feeds and trimmed; blank lines and lines
// starting with "#" are skipped, and a leading "export " is dropped. A value in double quotes
// is unescaped (\a \b \f \n \r \t \v \\ \" \xHH \ooo \uHHHH \UHHHHHHHH); one in single quotes
// is taken literally without its quotes; any other value is taken as it stands, "#"
// included. The last assignment of a name wins. Errors, with 1-based line numbers:
//   "Check .env line %d: use NAME=value assignments."
//   "Check the quoted value on .env line %d."
Result<std::map<std::string, std::string>> parse_env(std::string_view text);

// The name a line assigns, taken as parse_env takes it, or nullopt for a blank or comment
// line and for a line parse_env would refuse.
std::optional<std::string> assigned_name(std::string_view line);

// `value` as a double-quoted .env value that parse_env reads back unchanged: quotes,
// backslashes and non-printable characters escaped, printable UTF-8 kept.
std::string quote_value(std::string_view value);

}  // namespace plim::localenv
