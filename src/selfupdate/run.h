// `plim update`: the self-update of the running executable.
#pragma once

#include <ostream>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace plim::selfupdate {

// The environment variable that replaces the built-in release site address (https only).
inline constexpr std::string_view kReleaseUrlVariable = "PLIM_RELEASE_URL";

// The release site this build uses by default, and its host name.
std::string_view default_release_url();
std::string_view release_host();

// The platform this executable was built for: "linux"/"darwin" and "amd64"/"arm64", or the
// name of another system or processor, for which updates are unavailable.
std::string_view build_os();
std::string_view build_arch();

// Updates the running executable (found through the system, links resolved) from the
// release site (PLIM_RELEASE_URL when set and not empty, else the built-in address), trusting
// the CA bundle named by SSL_CERT_FILE when that is set. Errors: "could not locate this
// PlimCMS executable", "could not resolve this PlimCMS executable", or those of
// Updater::run (updater.h).
Status Run(const Context& ctx, std::string_view current_version, std::ostream& out);

}  // namespace plim::selfupdate
