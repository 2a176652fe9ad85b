// The self-update: replaces an installed plim executable with a verified newer release.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "selfupdate/release_client.h"

namespace plim::selfupdate {

// Files the update makes in the installation folder; both are gone when it ends.
inline constexpr std::string_view kLockName = ".plim-install.lock";
inline constexpr std::string_view kTempPrefix = ".plim-update-";

// Runs the executable at `path` with the single argument "version" and checks that it prints
// exactly "PlimCMS <version>" (white space around it aside) and exits successfully, within
// 10 seconds and 1024 bytes of standard output. Error: the context's error when `ctx` ended,
// otherwise "downloaded CLI could not verify its version; nothing was changed".
Status check_release_version(const Context& ctx, const std::string& path, std::string_view version);

struct Updater {
  std::string os;          // "linux" or "darwin"
  std::string arch;        // "amd64" or "arm64"
  std::string executable;  // absolute path of the installed executable, links resolved
  std::string host;        // the release site's host name, for the invalid-version message
  ReleaseClient client;
  // Confirms that a downloaded executable reports `version`. Replaceable so that the steps
  // around it can be exercised without running a program.
  std::function<Status(const Context&, const std::string& path, std::string_view version)>
      check_version = check_release_version;

  // Updates the installed executable from the release site when a release newer than
  // `current` exists, writing progress and the outcome to `out`. Steps and their errors:
  //   platform: "automatic updates are unavailable for this platform"
  //   latest.txt (128 bytes, trimmed) and the comparison: the download errors of
  //     ReleaseClient and those of newer(); not newer prints
  //     "PlimCMS <current> is already up to date." and succeeds
  //   <version>/SHA256SUMS (8192 bytes): the download errors, listed_checksum's errors
  //   the folder: "could not open the installation directory"
  //   the lock directory (0700): "installation is busy or not writable; check <lock path>
  //     and try again"
  //   the installed file: "the installed executable is not a regular, unprivileged file"
  //     (not regular, a link, set-user-ID or set-group-ID), "installed executable changed;
  //     try again" (not the file examined), "could not verify executable bytes" (unreadable
  //     or over 128 MiB)
  //   the temporary file (exclusive, 0600): "installation directory is not writable;
  //     reinstall in a user-owned directory"
  //   prints "Downloading PlimCMS <latest>…", then <version>/plim-<os>-<arch> (128 MiB):
  //     the download errors, "release checksum did not match; nothing was changed",
  //     "release executable does not match this platform; nothing was changed"
  //   made executable (0755) and flushed, then check_version's error
  //   re-checks: "downloaded executable changed; nothing was replaced",
  //     "installed executable changed during download; nothing was replaced"
  //   the context's error, then the rename: "could not replace the executable; the previous
  //     version is intact"
  //   the folder flush: "CLI updated, but could not sync the installation directory: <cause>"
  //   prints "Updated to PlimCMS <latest>." and the note about remote servers.
  // Whatever fails before the rename leaves the installed executable as it was, and the
  // lock directory and the temporary file are removed on every way out.
  Status run(const Context& ctx, std::string_view current, std::ostream& out) const;
};

}  // namespace plim::selfupdate
