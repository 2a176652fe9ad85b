// The handlers of the command table, one per command (deploy and https share one). Each checks
// the command line as its command's rules say and calls the command's work (work.h).
#pragma once

#include <string_view>

#include "cli/command.h"

namespace plim::cli {

// The version string this executable was built as ("0.3.0").
std::string_view Version();

int HandleHelp(const Invocation& inv);
int HandleVersion(const Invocation& inv);
int HandleNew(const Invocation& inv);
int HandleDev(const Invocation& inv);
int HandleStatus(const Invocation& inv);
int HandleAdmin(const Invocation& inv);
int HandleEmail(const Invocation& inv);
int HandlePull(const Invocation& inv);
int HandleSetup(const Invocation& inv);
int HandleDeploy(const Invocation& inv);  // deploy and https
int HandleRollback(const Invocation& inv);
int HandleBackupOrRestore(const Invocation& inv);
int HandleUpdateServer(const Invocation& inv);
int HandleUpdate(const Invocation& inv);
int HandleReset(const Invocation& inv);

}  // namespace plim::cli
