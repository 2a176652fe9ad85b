// The handlers of the command table, one per command (deploy and https share one). Each checks
// the command line as its command's rules say and calls the command's work (work.h).
#pragma once

#include <string_view>

#include "cli/command.h"

namespace plim::cli {

// The version string this executable was built as ("0.3.0").
std::string_view Version();

int RunHelp(const Invocation& inv);
int RunVersion(const Invocation& inv);
int RunNew(const Invocation& inv);
int RunDev(const Invocation& inv);
int RunStatus(const Invocation& inv);
int RunAdmin(const Invocation& inv);
int RunEmail(const Invocation& inv);
int RunPull(const Invocation& inv);
int RunSetup(const Invocation& inv);
int RunDeploy(const Invocation& inv);  // deploy and https
int RunRollback(const Invocation& inv);
int RunBackupOrRestore(const Invocation& inv);
int RunUpdateServer(const Invocation& inv);
int RunUpdate(const Invocation& inv);
int RunReset(const Invocation& inv);

}  // namespace plim::cli
