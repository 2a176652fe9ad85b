// The handlers of the command table, one per command (deploy and https share one). Each checks
// the command line as its command's rules say and calls the command's work (work.h).
#pragma once

#include <string_view>

#include "cli/command.h"

namespace plim::cli {

// The version string this executable was built as ("0.3.0").
std::string_view version();

int handle_help(const Invocation& inv);
int handle_version(const Invocation& inv);
int handle_new(const Invocation& inv);
int handle_dev(const Invocation& inv);
int handle_status(const Invocation& inv);
int handle_admin(const Invocation& inv);
int handle_email(const Invocation& inv);
int handle_pull(const Invocation& inv);
int handle_setup(const Invocation& inv);
int handle_deploy(const Invocation& inv);  // deploy and https
int handle_rollback(const Invocation& inv);
int handle_backup_or_restore(const Invocation& inv);
int handle_update_server(const Invocation& inv);
int handle_update(const Invocation& inv);
int handle_reset(const Invocation& inv);

}  // namespace plim::cli
