// File-change notification for a tree of directories.
//
// A Watcher watches individual directories (not recursively); the caller adds and removes
// directories as the tree changes. One thread uses a Watcher at a time, except wake(),
// which any thread may call to interrupt a wait.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace plim::devserver {

struct WatchEvent {
  enum Kind { kChange, kRemove, kOverflow };
  Kind kind = kChange;
  std::string path;  // absolute path of the entry that changed (empty for kOverflow)
};

class Watcher {
 public:
  virtual ~Watcher() = default;
  // Starts watching the directory `dir` (absolute). Watching a directory twice is harmless.
  virtual Status add(const std::string& dir) = 0;
  // Stops watching `dir` and every watched directory below it.
  virtual void remove_tree(const std::string& dir) = 0;
  // Stops watching everything.
  virtual void remove_all() = 0;
  // The directories being watched.
  [[nodiscard]] virtual std::vector<std::string> watched() const = 0;
  // Waits up to `timeout` for events; returns them (possibly none after a timeout or a
  // wake()), or the error of the notification mechanism.
  virtual Result<std::vector<WatchEvent>> wait(std::chrono::milliseconds timeout) = 0;
  // Interrupts a wait from another thread.
  virtual void wake() = 0;
};

// The inotify-backed watcher.
Result<std::unique_ptr<Watcher>> make_inotify_watcher();

}  // namespace plim::devserver
