// The masked question for a secret (an API key).
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace plim::prompt {

// Prints `label` and ": " to `out`, then reads a secret from the descriptor `in` one byte at
// a time, never past the line that ends it, printing one "*" per character and a line break
// on every way out.
//
// On a terminal, echo and line editing are switched off while it reads (and restored on
// every way out): backspace (8 or 127) removes the last character, Ctrl-U clears the entry,
// Ctrl-C (byte 3) cancels, CR or LF ends it. On any other input the same bytes are read from
// the stream. Printable ASCII is kept; other bytes are ignored. Returns the trimmed entry.
//
// Errors: "Enter the API key in an interactive terminal, or set RESEND_API_KEY in your
// environment." and "Could not hide your API key. Set RESEND_API_KEY in your environment
// instead." (terminal modes), "API key is too long" (past 4096 characters), "API key input
// ended before confirmation" (input ended with nothing typed, or a read error), and the
// error of `ctx` when it ends (also for Ctrl-C).
Result<std::string> ask_masked(const Context& ctx, int in, std::ostream& out,
                               std::string_view label);

}  // namespace plim::prompt
