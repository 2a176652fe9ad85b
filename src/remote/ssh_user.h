// Completing a target with the SSH account to use.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace plim::remote {

// The normalised target when it names a user; otherwise asks "SSH username" (default
// "root") and normalises answer + "@" + host. Errors of target_name and of the prompt.
Result<std::string> ssh_username(const Context& ctx, std::string_view target, int in,
                                 std::ostream& out);

}  // namespace plim::remote
