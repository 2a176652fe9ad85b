// The lock a read or save of the edit store holds, by mode, with the refusals checked once it
// is taken.
#pragma once

#include <mutex>
#include <string>

#include "base/error.h"
#include "extract/editing.h"
#include "fsafe/lock.h"

namespace plim::editstore {

// Held until destroyed: the process-wide editing lock (local mode) or the file lock
// "deploy.lock" (managed mode).
class HeldLock {
 public:
  HeldLock() = default;
  explicit HeldLock(std::unique_lock<extract::EditingMutex> local) : local_(std::move(local)) {}
  explicit HeldLock(fsafe::FileLock file) : file_(std::move(file)) {}

 private:
  std::unique_lock<extract::EditingMutex> local_;
  fsafe::FileLock file_;
};

// Local mode: waits for the editing lock, then refuses while the extraction recovery file
// plim/runtime/.snips-pending.json of `root` exists or cannot be examined: "content recovery
// is pending".
Result<HeldLock> lock_local(const std::string& root);

// The files a managed store works on.
struct ManagedFiles {
  std::string root;
  std::string content_path;
  std::string config_path;
  std::string theme_path;
};

// Managed mode: takes "deploy.lock" in the folder of the configuration (its error is returned,
// "Content or deployment is busy. Please try again shortly." when held elsewhere), then
// refuses with "content recovery is pending" while "deploy.pending.json" exists there, with
// "server upgrade recovery pending" while "upgrade.pending.json" does (either one unexaminable
// counts as present), and with "the active release changed" when the configuration cannot be
// read and decoded or does not confirm these files.
Result<HeldLock> lock_managed(const ManagedFiles& files);

// The folder part and the last element of an OS path ("." for a bare name).
std::string os_dir(const std::string& path);
std::string os_base(const std::string& path);

}  // namespace plim::editstore
