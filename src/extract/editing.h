// The process-wide editing lock and the editing load.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.h"
#include "site/fingerprint.h"
#include "site/project.h"

namespace plim::extract {

// A mutex that counts how often it has been taken, so that a holder can tell whether anyone
// else held it since its own last holding. Meets the Lockable requirements.
class EditingMutex {
 public:
  void lock();
  bool try_lock();
  void unlock();
  // How many times the lock has been taken, the current holding included. Only the holder
  // may ask.
  [[nodiscard]] uint64_t generation() const { return generation_; }

 private:
  std::mutex mu_;
  uint64_t generation_ = 0;  // guarded by mu_
};

// Serialises snip extraction, editing reloads and local editor saves in this process: every
// write this process makes to a site folder happens under it.
EditingMutex& editing_mutex();

// The site folder as read under the editing lock, for an editing load that follows.
struct EditingRead {
  site::FolderRead folder;
  uint64_t generation = 0;  // of the editing lock during the read
};

// Takes the editing lock and reads the folder with site::read_folder. A folder that cannot be
// opened reads as that error: it is the fingerprint (as site::fingerprint has it) and the
// entries' error.
EditingRead read_for_editing(const std::string& folder);

// The editing load used by dev and its reloads: one extraction run, then the load with icon
// downloads (site::load_dev); the project's snips_updated tells whether the run rewrote
// anything. The caller holds editing_mutex().
//
// With `read`, and when nobody has taken the editing lock between that read and the present
// holding, the run and the load take the folder's fingerprint and bytes from it instead of
// reading the files again: no save, extraction or reload of this process can have changed
// them. Otherwise, and once the run has rewritten files, the folder is read afresh.
Result<std::shared_ptr<const site::Project>> load_editing_locked(
    const Context& ctx, const std::string& folder, std::optional<EditingRead> read = std::nullopt);

// Takes the editing lock and runs the editing load.
Result<std::shared_ptr<const site::Project>> load_editing(const Context& ctx,
                                                          const std::string& folder);

}  // namespace plim::extract
