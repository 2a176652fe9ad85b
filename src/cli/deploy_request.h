// Reading the options of `deploy` and `https` into the request for the destination choice.
#pragma once

#include "cli/flags.h"
#include "cli/work.h"

namespace plim::cli {

// The request built from parsed deploy options (the option table of deploy and https):
// option values, `expected-ips` split at commas with each piece trimmed of white space (empty
// pieces stay for the destination choice to reject; an empty option gives no addresses), and
// the names of the options given on the command line except configure, with-snips and
// with-theme.
DestinationRequest read_destination_request(DeployMode mode, const OptionSet& options);

}  // namespace plim::cli
