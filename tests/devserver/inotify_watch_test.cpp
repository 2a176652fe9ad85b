// The watch loop on a real folder: inotify events, the folder's real fingerprint, and a
// reload that fails the way a site load does when the folder holds a symbolic link.
#include <gtest/gtest.h>

#include <filesystem>

#include "devserver/watch_loop.h"
#include "devserver/watcher.h"
#include "fsafe/root.h"
#include "fsafe/walk.h"
#include "site/fingerprint.h"
#include "support/temp_dir.h"
#include "support/test_project.h"

namespace plim::devserver {
namespace {

namespace fs = std::filesystem;
using plim::testing::TempDir;

// How long a change may take to be noticed before the test gives up on it: far more than
// the quiet period and a check need.
constexpr auto kGiveUp = std::chrono::seconds(30);

// The folder and what the loop did to it: the server's published signature and its error.
struct RealRig {
  RealRig() {
    tmp.write("site/index.html", "<p>x</p>");
    tmp.write("plim/snips.json", "{}");
    tmp.write("outside/page.html", "<p>elsewhere</p>");
  }

  // The site load's refusal of links and special files, as the server would report it.
  Status load() const {
    auto root = fsafe::Root::open(tmp.path());
    if (!root) return fail(root.error());
    return fsafe::walk(*root, "site", [](const std::string& path, mode_t type) {
      if (auto st = fsafe::check_plain_entry(path, type); !st)
        return Result<fsafe::WalkStep>(fail(st.error()));
      return Result<fsafe::WalkStep>(fsafe::WalkStep::kContinue);
    });
  }

  WatchLoop loop(Watcher& w) {
    published = site::fingerprint(tmp.path());
    WatchActions actions{
        .fingerprint = [this] { return site::fingerprint(tmp.path()); },
        .reload = [this]() -> Result<std::shared_ptr<const site::Project>> {
          ++reloads;
          if (auto st = load(); !st) {
            error = st.error().message();
            return fail(st.error());
          }
          error.clear();
          auto p = site::TestProject::make();
          p->signature = site::fingerprint(tmp.path());
          published = p->signature;
          return std::shared_ptr<const site::Project>(p);
        },
        .log = [](std::string_view) {},
        .published = [this] { return published; },
    };
    return WatchLoop(tmp.path(), w, steady_watch_clock(), std::move(actions), published);
  }

  // Steps until `done` holds; false when it did not before kGiveUp passed.
  template <typename Done>
  bool step_until(WatchLoop& l, Done done) {
    Context ctx = Context::background();
    const auto give_up = std::chrono::steady_clock::now() + kGiveUp;
    while (!done() && std::chrono::steady_clock::now() < give_up) {
      auto more = l.step(ctx);
      EXPECT_TRUE(more) << (more ? "" : more.error().message());
      if (!more || !*more) return false;
    }
    return done();
  }

  TempDir tmp;
  std::string published;  // the signature of the project the server shows
  std::string error;      // the server's last load error, empty after a good load
  int reloads = 0;
};

TEST(InotifyWatchLoop, RemovingASymbolicLinkClearsTheErrorPage) {
  struct Case {
    std::string name;
    bool directory;
  } cases[] = {{"link to a file", false}, {"link to a folder", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RealRig rig;
    auto watcher = make_inotify_watcher();
    ASSERT_TRUE(watcher) << watcher.error().message();
    auto loop = rig.loop(**watcher);
    ASSERT_TRUE(loop.start());
    ASSERT_TRUE(loop.step(Context::background()));  // the first check: nothing changed
    ASSERT_EQ(rig.reloads, 0);

    const std::string link = rig.tmp / "site/link";
    if (c.directory) {
      fs::create_directory_symlink(rig.tmp / "outside", link);
    } else {
      fs::create_symlink(rig.tmp / "outside/page.html", link);
    }
    ASSERT_TRUE(rig.step_until(loop, [&] { return !rig.error.empty(); }));
    EXPECT_EQ(rig.error, "symlinks are unsupported: site/link");

    const int before = rig.reloads;
    fs::remove(link);
    EXPECT_TRUE(rig.step_until(loop, [&] { return rig.reloads > before; }))
        << "the removal was never reloaded";
    EXPECT_EQ(rig.error, "");
    EXPECT_EQ(rig.published, site::fingerprint(rig.tmp.path()));
  }
}

}  // namespace
}  // namespace plim::devserver
