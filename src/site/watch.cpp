// Watching the site folder: reload once changes settle, skip reloads that change nothing.
#include <filesystem>

#include "base/text.h"
#include "site/fingerprint.h"
#include "site/server.h"
#include "site/walk.h"
#include "site/watcher.h"
#include "sitefiles/included.h"

namespace plim::site {
namespace {

using Clock = std::chrono::steady_clock;
// A reload waits for 100 ms with no relevant event, and each new event restarts that wait.
constexpr auto kQuiet = std::chrono::milliseconds(100);

// Watches every included directory of the folder and forgets directories that are gone.
Status sync_watches(Watcher& w, const std::string& folder) {
  struct stat st{};
  // lstat does not follow a symlink, so a symlink standing in place of the folder fails this
  // check.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("project folder is no longer a directory");
  auto root = fsafe::Root::open(folder);
  if (!root) return fail(wrap(root.error(), "Could not watch the project folder. Check its permissions and restart plim dev"));
  std::set<std::string> present;
  auto walked = walk(*root, ".", [&](const std::string& path, mode_t type) -> Result<WalkStep> {
    // Any excluded path is answered with kSkipDir, so excluded directories are never descended
    // into.
    if (!sitefiles::Included(path)) return WalkStep::kSkipDir;
    if (type != S_IFDIR) return WalkStep::kContinue;
    std::string abs = path == "." ? folder : folder + "/" + path;
    // Only directories the watcher accepted are recorded. Any directory whose add failed is
    // treated as absent and unwatched by the loop below.
    if (auto added = w.add(abs); added) present.insert(abs);
    return WalkStep::kContinue;
  });
  // A does-not-exist error, such as an entry vanishing during the walk, is tolerated.
  if (!walked && !is_not_exist(walked.error())) {
    return fail(wrap(walked.error(), "Could not watch the project folder. Check its permissions and restart plim dev"));
  }
  // Every watched directory not seen in this walk is dropped together with its subtree.
  for (const auto& dir : w.watched()) {
    if (!present.contains(dir)) w.remove_tree(dir);
  }
  return {};
}

// The path relative to the folder, or nothing when it lies outside.
std::optional<std::string> relative(const std::string& folder, const std::string& path) {
  // Adding "/" to the prefix keeps "/site2" from being taken as inside "/site".
  if (path == folder) return ".";
  if (!has_prefix(path, folder + "/")) return std::nullopt;
  return path.substr(folder.size() + 1);
}

}  // namespace

Status Server::Watch(const Context& ctx, const std::string& folder_in) {
  std::error_code ec;
  // Trailing slashes are removed so the prefix test in relative() matches event paths; "/" itself
  // is kept.
  std::string folder = std::filesystem::absolute(folder_in, ec).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  auto made = make_inotify_watcher();
  if (!made) return fail(wrap(made.error(), "Could not watch the project folder"));
  Watcher& w = **made;
  if (auto st = sync_watches(w, folder); !st) return st;
  // Cancellation wakes a blocked wait so the loop sees ctx.done promptly.
  auto wake = ctx.on_cancel([&w] { w.wake(); });

  // The timer starts armed, so one fingerprint check runs after the first quiet period.
  std::optional<Clock::time_point> timer = Clock::now() + kQuiet;
  std::string last_signature = snapshot().project ? snapshot().project->signature : "";
  std::string last_error;
  while (true) {
    if (ctx.done()) return {};
    auto wait = std::chrono::milliseconds(1000);
    if (timer) {
      // The wait ends when the timer is due, never going below zero; with no timer armed, it polls
      // once a second.
      wait = std::max(std::chrono::milliseconds(0),
                      std::chrono::duration_cast<std::chrono::milliseconds>(*timer - Clock::now()));
    }
    auto events = w.wait(wait);
    if (ctx.done()) return {};
    if (!events) return fail(wrap(events.error(), "Could not watch the project folder"));
    for (const WatchEvent& ev : *events) {
      // An overflow means events were lost, so all watches are rebuilt and a reload check is
      // scheduled.
      if (ev.kind == WatchEvent::kOverflow) {
        w.remove_all();
        if (auto st = sync_watches(w, folder); !st) return st;
        timer = Clock::now() + kQuiet;
        continue;
      }
      auto rel = relative(folder, ev.path);
      if (!rel || !sitefiles::Included(*rel)) continue;
      // A removed path's watches are dropped, including any under it.
      if (ev.kind == WatchEvent::kRemove) w.remove_tree(ev.path);
      timer = Clock::now() + kQuiet;
    }
    if (!timer || Clock::now() < *timer) continue;
    timer.reset();
    if (auto st = sync_watches(w, folder); !st) return st;
    std::string fingerprint = Fingerprint(folder);
    // The fingerprint is compared with the signature of the last loaded or last failed state, so
    // unchanged folders are not reloaded.
    if (fingerprint == last_signature) continue;
    auto reloaded = reload(ctx, folder, true);
    if (ctx.done()) return {};
    std::string error_text;
    if (reloaded) {
      Snapshot s = snapshot();
      if (s.project->SnipsUpdated) log("Snips updated in plim/snips.json.");
      for (const auto& warning : s.project->Warnings) log("Warning: " + warning);
      last_signature = s.project->signature;
    } else {
      // Remembering a failing fingerprint keeps the same broken state from being reloaded until
      // the files change again.
      last_signature = fingerprint;
      error_text = reloaded.error().message();
    }
    // A message is logged only when the error text changes. last_error starts empty, so the first
    // success logs nothing, and a success after an error logs that the site is valid again.
    if (error_text != last_error) {
      log(error_text.empty() ? std::string("Site valid again; changes loaded") : "Site invalid: " + quote(error_text));
      last_error = error_text;
    }
  }
}

}  // namespace plim::site
