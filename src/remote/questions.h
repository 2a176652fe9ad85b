// The terminal questions of the deployment commands, built on the shared prompt.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace plim::remote {

// A yes/no question: prints `label` with the default shown as "y" or "n" and repeats after
// printing `retry` until the answer is y, yes, n or no (any case). Prompt errors end it.
Result<bool> ask_yes_no(const Context& ctx, int in, std::ostream& out, std::string_view label,
                        bool def, std::string_view retry);

// "Install PlimCMS on this server now? (y/n)", default yes.
Result<bool> confirm_setup(const Context& ctx, int in, std::ostream& out);

}  // namespace plim::remote
