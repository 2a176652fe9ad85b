/*
 * Takes the edit store's lock for the mode and then, while holding it, checks the conditions that
 * refuse a read or save. Local mode holds the process-wide editing mutex and probes for the
 * extraction recovery file. Managed mode holds a file lock in the configuration's folder, probes
 * for two pending markers, then reads the server configuration again to confirm that this store's
 * files are still the ones it names. Every refusal returns before the HeldLock does, so its
 * destructor releases the lock.
 */
#include "editstore/lock.h"

#include "editstore/server_config.h"
#include "extract/editing.h"
#include "extract/extract.h"
#include "fsafe/files.h"

namespace plim::editstore {
namespace {

constexpr std::string_view kLockFile = "deploy.lock";
constexpr std::string_view kDeployPending = "deploy.pending.json";
constexpr std::string_view kUpgradePending = "upgrade.pending.json";

// True unless `name` in `dir` is known not to exist.
bool maybe_present(const fsafe::Root& dir, std::string_view name) {
  auto st = dir.lstat(name);
  // A successful lstat means present and a not-exist error means absent; any other error, such as
  // a permission failure, counts as present.
  return st || !is_not_exist(st.error());
}

// Whether the extraction recovery file may exist: its folder is pinned first, so a link on the
// way counts as "cannot be examined" rather than being followed.
bool recovery_pending(const std::string& root) {
  auto site = fsafe::Root::open(root);
  // A site folder that cannot be opened counts as a pending recovery, so the caller refuses.
  if (!site) return true;
  const std::string_view pending = extract::kPendingSnips;
  auto dir = fsafe::pinned_dir(*site, fsafe::path_dir(pending));
  // A missing folder cannot hold the file; any other failure to pin it counts as present.
  if (!dir) return !is_not_exist(dir.error());
  return maybe_present(*dir, fsafe::path_base(pending));
}

}  // namespace

std::string os_dir(const std::string& path) {
  // Examples: "a/b/c" gives "a/b", "/x" gives "/", and "x" gives ".".
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string os_base(const std::string& path) {
  size_t slash = path.rfind('/');
  // Examples: "a/b/c" gives "c", and "a/" gives "".
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Result<HeldLock> lock_local(const std::string& root) {
  HeldLock held{std::unique_lock(extract::editing_mutex())};
  if (recovery_pending(root)) return fail("content recovery is pending");
  return held;
}

Result<HeldLock> lock_managed(const ManagedFiles& files) {
  auto dir = fsafe::Root::open(os_dir(files.config_path));
  if (!dir) return fail(dir.error());
  auto file_lock = fsafe::lock_root(*dir, kLockFile);
  if (!file_lock) return fail(file_lock.error());
  // The file lock moves into the HeldLock before any check, so each refusal below drops it on
  // return.
  HeldLock held(std::move(*file_lock));
  if (maybe_present(*dir, kDeployPending)) return fail("content recovery is pending");
  if (maybe_present(*dir, kUpgradePending)) return fail("server upgrade recovery pending");
  auto bytes = fsafe::read_file_bounded(*dir, os_base(files.config_path));
  // Any read failure, including a missing configuration, is reported as a changed release.
  if (!bytes) return fail("the active release changed");
  auto config = parse_server_config(*bytes);
  if (!config || !confirms(*config, files.root, files.content_path, files.theme_path))
    return fail("the active release changed");
  return held;
}

}  // namespace plim::editstore
