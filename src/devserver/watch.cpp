// Server::watch: the watch loop on inotify and the system clock, reloading this server.
#include <filesystem>
#include <optional>
#include <utility>

#include "devserver/server.h"
#include "devserver/watch_loop.h"
#include "devserver/watcher.h"
#include "extract/editing.h"

namespace plim::devserver {

Status Server::watch(const Context& ctx, const std::string& folder_in) {
  std::error_code ec;
  std::string folder = std::filesystem::absolute(folder_in, ec).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  auto made = make_inotify_watcher();
  if (!made) return fail(wrap(made.error(), "Could not watch the project folder"));
  Watcher& w = **made;
  // The read behind the last fingerprint, which the reload that may follow starts from.
  std::optional<extract::EditingRead> pending;
  WatchActions actions{
      .fingerprint =
          [&] {
            // The read is kept so a reload that follows starts from it instead of reading the
            // folder again.
            pending = extract::read_for_editing(folder);
            return pending->folder.fingerprint;
          },
      .reload = [&]() -> Result<std::shared_ptr<const site::Project>> {
        // exchange empties pending, so each read feeds at most one reload.
        auto read = std::exchange(pending, std::nullopt);
        if (auto st = reload(ctx, folder, std::move(read)); !st) return fail(st.error());
        // The project now published, which may be one a concurrent save installed.
        return snapshot().project;
      },
      .log = [this](std::string_view line) { log(line); },
      .published =
          [this] {
            Snapshot now = snapshot();
            return now.project ? now.project->signature : std::string();
          },
      .unchanged = [&pending] { pending.reset(); },
  };
  Snapshot s = snapshot();
  WatchLoop loop(folder, w, steady_watch_clock(), std::move(actions),
                 s.project ? s.project->signature : "");
  if (auto st = loop.start(); !st) return st;
  // Cancelling wakes the watcher's wait so the loop notices the ended context without waiting for
  // the next timeout or event.
  auto wake = ctx.on_cancel([&w] { w.wake(); });
  return loop.run(ctx);
}

}  // namespace plim::devserver
