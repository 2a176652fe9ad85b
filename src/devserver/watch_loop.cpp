#include "devserver/watch_loop.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "base/text.h"
#include "fsafe/walk.h"
#include "sitefiles/included.h"

namespace plim::devserver {
namespace {

constexpr std::string_view kCannotWatch =
    "Could not watch the project folder. Check its permissions and restart plim dev";

class SteadyClock final : public WatchClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
};

// The path relative to the folder, or nothing when it lies outside.
std::optional<std::string> relative(const std::string& folder, const std::string& path) {
  if (path == folder) return ".";
  if (!has_prefix(path, folder + "/")) return std::nullopt;
  return path.substr(folder.size() + 1);
}

}  // namespace

WatchClock& steady_watch_clock() {
  static SteadyClock clock;
  return clock;
}

WatchLoop::WatchLoop(std::string folder, Watcher& watcher, WatchClock& clock, WatchActions actions,
                     std::string signature)
    : folder_(std::move(folder)),
      watcher_(watcher),
      clock_(clock),
      actions_(std::move(actions)),
      last_signature_(std::move(signature)) {}

// Watches every included directory of the folder and forgets directories that are gone.
Status WatchLoop::sync_watches() {
  struct stat st {};
  if (::lstat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail("project folder is no longer a directory");
  auto root = fsafe::Root::open(folder_);
  if (!root) return fail(wrap(root.error(), kCannotWatch));
  std::set<std::string> present;
  auto walked =
      fsafe::walk(*root, ".", [&](const std::string& path, mode_t type) -> Result<fsafe::WalkStep> {
        if (!sitefiles::Included(path)) return fsafe::WalkStep::kSkipDir;
        if (type != S_IFDIR) return fsafe::WalkStep::kContinue;
        std::string abs = path == "." ? folder_ : folder_ + "/" + path;
        if (auto added = watcher_.add(abs); added) present.insert(abs);
        return fsafe::WalkStep::kContinue;
      });
  if (!walked && !is_not_exist(walked.error())) return fail(wrap(walked.error(), kCannotWatch));
  for (const auto& dir : watcher_.watched()) {
    if (!present.contains(dir)) watcher_.remove_tree(dir);
  }
  return {};
}

Status WatchLoop::start() {
  if (auto st = sync_watches(); !st) return st;
  due_ = clock_.now() + kQuietPeriod;
  return {};
}

Result<bool> WatchLoop::step(const Context& ctx) {
  if (ctx.done()) return false;
  auto wait = kIdleWait;
  if (due_) {
    // Rounded up: a wait cut short by truncation would wake just before the check is due and
    // spin on zero-length waits until it is.
    wait = std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(*due_ - clock_.now()));
  }
  auto events = watcher_.wait(wait);
  if (ctx.done()) return false;
  if (!events) return fail(wrap(events.error(), "Could not watch the project folder"));
  for (const WatchEvent& ev : *events) {
    if (ev.kind == WatchEvent::kOverflow) {
      watcher_.remove_all();
      if (auto st = sync_watches(); !st) return fail(st.error());
      due_ = clock_.now() + kQuietPeriod;
      continue;
    }
    auto rel = relative(folder_, ev.path);
    if (!rel || !sitefiles::Included(*rel)) continue;
    if (ev.kind == WatchEvent::kRemove) watcher_.remove_tree(ev.path);
    due_ = clock_.now() + kQuietPeriod;
  }
  if (!due_ || clock_.now() < *due_) return true;
  due_.reset();
  if (auto st = sync_watches(); !st) return fail(st.error());
  check(ctx);
  return !ctx.done();
}

void WatchLoop::check(const Context& ctx) {
  std::string fingerprint = actions_.fingerprint();
  // A folder back at the published project's state needs no reload only while no load
  // failed since: after a failure the server still shows the error (a template broken and
  // restored, a symbolic link added and removed), and only a reload clears it.
  bool unchanged = fingerprint == last_signature_ || (last_error_.empty() && actions_.published &&
                                                      fingerprint == actions_.published());
  if (unchanged) {
    last_signature_ = fingerprint;
    if (actions_.unchanged) actions_.unchanged();
    return;
  }
  auto reloaded = actions_.reload();
  if (ctx.done()) return;
  std::string error_text;
  if (reloaded) {
    const site::Project& p = **reloaded;
    if (p.snips_updated) actions_.log("Snips updated in plim/snips.json.");
    for (const auto& warning : p.warnings) actions_.log("Warning: " + warning);
    last_signature_ = p.signature;
  } else {
    last_signature_ = fingerprint;
    error_text = reloaded.error().message();
  }
  if (error_text != last_error_) {
    actions_.log(error_text.empty() ? std::string("Site valid again; changes loaded")
                                    : "Site invalid: " + quote(error_text));
    last_error_ = error_text;
  }
}

Status WatchLoop::run(const Context& ctx) {
  while (true) {
    auto more = step(ctx);
    if (!more) return fail(more.error());
    if (!*more) return {};
  }
}

}  // namespace plim::devserver
