// Server::watch: the watch loop on inotify and the system clock, reloading this server.
#include <filesystem>

#include "devserver/server.h"
#include "devserver/watch_loop.h"
#include "devserver/watcher.h"
#include "site/fingerprint.h"

namespace plim::devserver {

Status Server::watch(const Context& ctx, const std::string& folder_in) {
  std::error_code ec;
  std::string folder = std::filesystem::absolute(folder_in, ec).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  auto made = make_inotify_watcher();
  if (!made) return fail(wrap(made.error(), "Could not watch the project folder"));
  Watcher& w = **made;
  WatchActions actions{
      .fingerprint = [&folder] { return site::fingerprint(folder); },
      .reload = [&]() -> Result<std::shared_ptr<const site::Project>> {
        if (auto st = reload(ctx, folder, true); !st) return fail(st.error());
        return snapshot().project;
      },
      .log = [this](std::string_view line) { log(line); },
      .published =
          [this] {
            Snapshot now = snapshot();
            return now.project ? now.project->signature : std::string();
          },
  };
  Snapshot s = snapshot();
  WatchLoop loop(folder, w, steady_watch_clock(), std::move(actions),
                 s.project ? s.project->signature : "");
  if (auto st = loop.start(); !st) return st;
  auto wake = ctx.on_cancel([&w] { w.wake(); });
  return loop.run(ctx);
}

}  // namespace plim::devserver
