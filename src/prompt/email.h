// The local email setup: asks for the provider settings, checks them with the provider and
// stores them in the site's private .env.
#pragma once

#include <ostream>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace plim::prompt {

// Sets up email delivery for the site in `folder`, asking on `out` and reading answers from
// the descriptor `in`: the API key (masked), the sender name and the sender address. Nothing
// is saved unless the settings validate and the provider accepts them; then RESEND_API_KEY,
// PLIM_EMAIL_NAME and PLIM_EMAIL_FROM are written to .env and ".env updated." is printed.
//
// Refuses before asking anything when the folder is not a site ("Run plim email from your
// site's folder."), when .env is tracked by Git, or when the current .env cannot be read or
// parsed (so a malformed .env is never overwritten).
Status email(const Context& ctx, const std::string& folder, int in, std::ostream& out);

}  // namespace plim::prompt
