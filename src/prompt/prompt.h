// Terminal questions: one line of text (this header), a masked secret (masked.h) and the
// local email setup built from them (email.h). Commands ask through this module only.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace plim::prompt {

// Prints `label` (then " [default]" when `def` is not empty, then ": ") to `out` and reads
// one line from the descriptor `in`, one byte at a time so that nothing after the line feed
// is consumed: later readers (child processes) see the rest of the input.
//
// Returns the trimmed line, or `def` when it is empty. End of input after some text returns
// that text; end of input or a read error with nothing typed fails with "Please run this
// command in a terminal so you can answer the setup questions.". When `ctx` ends first, its
// error is returned at once; the background reader then stays blocked until input arrives
// or the process exits, and its line is dropped.
Result<std::string> ask(const Context& ctx, int in, std::ostream& out, std::string_view label,
                        std::string_view def);

}  // namespace plim::prompt
