// The process-wide editing lock and the editing load.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "site/project.h"

namespace plim::extract {

// Serialises snip extraction, editing reloads and local editor saves in this process.
std::mutex& editing_mutex();

// The editing load used by dev and its reloads: one extraction run, then the load with icon
// downloads (site::load_dev); the project's SnipsUpdated tells whether the run rewrote
// anything. The caller holds editing_mutex().
Result<std::shared_ptr<const site::Project>> load_editing_locked(const Context& ctx,
                                                                 const std::string& folder);

// Takes the editing lock and runs the editing load.
Result<std::shared_ptr<const site::Project>> load_editing(const Context& ctx,
                                                          const std::string& folder);

}  // namespace plim::extract
