// The development server's watch loop: waits for changes under the site folder, lets them
// settle for a quiet period, and reloads when the folder's fingerprint changed.
//
// The loop owns no thread and no real resources: the watcher, the clock and what a reload
// does are handed in, so the loop can be driven step by step with a scripted watcher and a
// clock that moves only when told.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "devserver/watcher.h"
#include "site/project.h"

namespace plim::devserver {

// How long the folder must stay quiet after the last change before it is checked.
inline constexpr std::chrono::milliseconds kQuietPeriod{100};
// The longest single wait while nothing is pending.
inline constexpr std::chrono::milliseconds kIdleWait{1000};

// The loop's time source.
class WatchClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~WatchClock() = default;
  virtual TimePoint now() = 0;
};

// The monotonic system clock.
WatchClock& steady_watch_clock();

// What the loop does to the site it watches.
struct WatchActions {
  // The folder's fingerprint as it is now.
  std::function<std::string()> fingerprint;
  // Loads the folder again and publishes the result: the new project, or the load's error.
  std::function<Result<std::shared_ptr<const site::Project>>()> reload;
  // One log line.
  std::function<void(std::string_view)> log;
  // The signature of the project published now, which a save may have published without this
  // loop; a fingerprint equal to it needs no reload unless the loop's last load failed.
  // Optional.
  std::function<std::string()> published;
  // Called when a check ends without a reload, so that what `fingerprint` kept for the
  // reload can go. Optional.
  std::function<void()> unchanged = nullptr;
};

class WatchLoop {
 public:
  // Watches the absolute folder `folder` (no trailing "/"); `signature` is the fingerprint
  // of the project currently published.
  WatchLoop(std::string folder, Watcher& watcher, WatchClock& clock, WatchActions actions,
            std::string signature);

  // Starts watching every included directory of the folder; the first check is due one
  // quiet period later. Errors: "project folder is no longer a directory", "Could not watch
  // the project folder. ...".
  Status start();

  // One round: waits for events (until the check is due, else up to kIdleWait), notes them,
  // and when the folder has been quiet for kQuietPeriod re-syncs the watches and checks it:
  // an unchanged fingerprint is skipped; otherwise the folder is reloaded and the outcome
  // logged ("Snips updated in plim/snips.json.", "Warning: ...", "Site invalid: \"...\"" once
  // per distinct error, "Site valid again; changes loaded" on the first success after one).
  // Events for paths that are not part of the site are ignored; an overflow drops every
  // watch, watches the tree again and schedules a check. Returns false once `ctx` ended.
  Result<bool> step(const Context& ctx);

  // Steps until `ctx` ends (returns none) or watching fails.
  Status run(const Context& ctx);

 private:
  Status sync_watches();
  void check(const Context& ctx);

  std::string folder_;
  Watcher& watcher_;
  WatchClock& clock_;
  WatchActions actions_;
  std::string last_signature_;
  std::string last_error_;
  std::optional<WatchClock::TimePoint> due_;
};

}  // namespace plim::devserver
