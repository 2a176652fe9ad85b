// The watch loop driven by a scripted watcher and a clock that moves only when it waits.
#include "devserver/watch_loop.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "support/temp_dir.h"
#include "support/test_project.h"

namespace plim::devserver {
namespace {

using namespace std::chrono_literals;
using plim::testing::TempDir;

class FakeClock final : public WatchClock {
 public:
  TimePoint now() override { return now_; }
  void advance(std::chrono::milliseconds d) { now_ += d; }
  [[nodiscard]] std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - TimePoint{});
  }

 private:
  TimePoint now_{};
};

// One scripted wait: events that arrive `after` into the wait (when that is within the
// timeout; otherwise the wait times out first and the batch stays queued).
struct Batch {
  std::chrono::milliseconds after;
  std::vector<WatchEvent> events;
};

class FakeWatcher final : public Watcher {
 public:
  explicit FakeWatcher(FakeClock& clock) : clock_(clock) {}
  Status add(const std::string& dir) override {
    dirs_.insert(dir);
    ++adds;
    return {};
  }
  void remove_tree(const std::string& dir) override {
    std::erase_if(dirs_,
                  [&](const std::string& d) { return d == dir || d.starts_with(dir + "/"); });
  }
  void remove_all() override {
    dirs_.clear();
    ++remove_alls;
  }
  [[nodiscard]] std::vector<std::string> watched() const override {
    return {dirs_.begin(), dirs_.end()};
  }
  Result<std::vector<WatchEvent>> wait(std::chrono::milliseconds timeout) override {
    if (!script.empty() && script.front().after <= timeout) {
      Batch b = std::move(script.front());
      script.pop_front();
      clock_.advance(b.after);
      return b.events;
    }
    if (!script.empty()) script.front().after -= timeout;
    clock_.advance(timeout);
    return std::vector<WatchEvent>{};
  }
  void wake() override {}

  std::deque<Batch> script;
  int adds = 0;
  int remove_alls = 0;

 private:
  FakeClock& clock_;
  std::set<std::string> dirs_;
};

// A site folder, the fake watcher and clock, and a record of what the loop did.
struct Rig {
  Rig() {
    tmp.write("site/index.html", "<p>x</p>");
    tmp.write("plim/snips.json", "{}");
  }
  WatchLoop loop(std::string signature = "v1") {
    WatchActions actions{
        .fingerprint = [this] { return fingerprint; },
        .reload = [this]() -> Result<std::shared_ptr<const site::Project>> {
          reloads.push_back(clock.elapsed());
          if (!reload_error.empty()) return fail(reload_error);
          auto p = site::TestProject::make();
          p->warnings = next_warnings;
          p->snips_updated = next_snips_updated;
          p->signature = fingerprint;
          return std::shared_ptr<const site::Project>(p);
        },
        .log = [this](std::string_view line) { logs.emplace_back(line); },
        .published = [this] { return published; },
    };
    return WatchLoop(tmp.path(), watcher, clock, std::move(actions), std::move(signature));
  }
  // Starts the loop and steps it through the script and a few idle rounds.
  void run(WatchLoop& l) {
    Context ctx = Context::background();
    ASSERT_TRUE(l.start());
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(l.step(ctx));
  }
  [[nodiscard]] WatchEvent change(const std::string& rel) const {
    return {WatchEvent::kChange, tmp.path() + "/" + rel};
  }

  TempDir tmp;
  FakeClock clock;
  FakeWatcher watcher{clock};
  std::string fingerprint = "v1";
  std::string reload_error;
  std::string published;  // the signature of a project a save published, if any
  // What the next reload's project says.
  std::vector<std::string> next_warnings;
  bool next_snips_updated = false;
  std::vector<std::chrono::milliseconds> reloads;
  std::vector<std::string> logs;
};

TEST(WatchLoop, ReloadsOnceTheFolderIsQuiet) {
  struct Case {
    std::string name;
    std::vector<Batch> script;
    std::vector<std::chrono::milliseconds> reloads;  // clock times of the reloads
  };
  // The first check is due 100 ms after start; each change moves it to 100 ms after itself.
  const std::vector<Case> cases = {
      {"one change", {{150ms, {{WatchEvent::kChange, "site/index.html"}}}}, {100ms, 250ms}},
      {"a burst settles once",
       {{150ms, {{WatchEvent::kChange, "site/index.html"}}},
        {50ms, {{WatchEvent::kChange, "site/index.html"}}},
        {90ms, {{WatchEvent::kChange, "site/index.html"}}}},
       {100ms, 390ms}},
      {"excluded paths are ignored",
       {{150ms, {{WatchEvent::kChange, "plim/runtime/scratch.txt"}}},
        {10ms, {{WatchEvent::kChange, ".git/index"}}}},
       {100ms}},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.fingerprint = "v2";  // every check finds a change
    for (Batch b : c.script) {
      for (auto& e : b.events) e = rig.change(e.path);
      rig.watcher.script.push_back(b);
    }
    // Each reload publishes the fingerprint; later checks see a new one, so each check reloads.
    auto loop = rig.loop("v0");
    Context ctx = Context::background();
    ASSERT_TRUE(loop.start());
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(loop.step(ctx));
      rig.fingerprint = "v" + std::to_string(3 + rig.reloads.size());
    }
    EXPECT_EQ(rig.reloads, c.reloads) << c.name;
  }
}

TEST(WatchLoop, UnchangedFingerprintSkipsTheReload) {
  Rig rig;
  rig.watcher.script.push_back({150ms, {rig.change("site/index.html")}});
  auto loop = rig.loop("v1");
  rig.run(loop);
  EXPECT_TRUE(rig.reloads.empty());
  EXPECT_TRUE(rig.logs.empty());
}

// A save publishes its project itself; the files it wrote then need no second reload, which
// would reload the owner's page again.
TEST(WatchLoop, AChangeASaveAlreadyPublishedIsNotReloaded) {
  Rig rig;
  auto loop = rig.loop("v1");
  rig.fingerprint = "v2";
  rig.published = "v2";
  rig.watcher.script.push_back({150ms, {rig.change("plim/snips.json")}});
  rig.run(loop);
  EXPECT_TRUE(rig.reloads.empty());
  rig.fingerprint = "v3";  // a later edit of a template is reloaded as usual
  rig.watcher.script.push_back({10ms, {rig.change("site/index.html")}});
  rig.run(loop);
  EXPECT_EQ(rig.reloads.size(), 1u);
}

// A change that fails the load and is then undone brings the folder back to the published
// project, but the server still shows the failure: the loop must reload to clear it.
TEST(WatchLoop, UndoingAFailingChangeReloadsToClearTheError) {
  Rig rig;
  rig.published = "v1";  // the project the server shows throughout
  auto loop = rig.loop("v1");
  rig.fingerprint = "v1+link";
  rig.reload_error = "symlinks are unsupported: site/link";
  rig.watcher.script.push_back({150ms, {rig.change("site/link")}});
  rig.run(loop);
  ASSERT_EQ(rig.reloads.size(), 1u);
  rig.fingerprint = "v1";
  rig.reload_error.clear();
  rig.watcher.script.push_back({10ms, {{WatchEvent::kRemove, rig.tmp / "site/link"}}});
  rig.run(loop);
  EXPECT_EQ(rig.reloads.size(), 2u);
  std::vector<std::string> want = {"Site invalid: \"symlinks are unsupported: site/link\"",
                                   "Site valid again; changes loaded"};
  EXPECT_EQ(rig.logs, want);
}

TEST(WatchLoop, OverflowWatchesTheTreeAgainAndChecks) {
  Rig rig;
  rig.tmp.write("site/blog/post.html", "<p>p</p>");
  rig.tmp.write("plim/runtime/scratch.txt", "x");
  auto loop = rig.loop("v1");
  Context ctx = Context::background();
  ASSERT_TRUE(loop.start());
  // The folder, site/, site/blog/ and plim/; never plim/runtime/.
  std::vector<std::string> want = {rig.tmp.path(), rig.tmp / "plim", rig.tmp / "site",
                                   rig.tmp / "site/blog"};
  EXPECT_EQ(rig.watcher.watched(), want);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(loop.step(ctx));  // the first check: unchanged
  rig.fingerprint = "v2";
  rig.watcher.script.push_back({500ms, {{WatchEvent::kOverflow, ""}}});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(loop.step(ctx));
  EXPECT_EQ(rig.watcher.remove_alls, 1);
  EXPECT_EQ(rig.watcher.watched(), want);
  EXPECT_EQ(rig.reloads, (std::vector<std::chrono::milliseconds>{1700ms}));
}

TEST(WatchLoop, LogsEachOutcomeOnce) {
  Rig rig;
  rig.next_warnings = {"a warning"};
  rig.next_snips_updated = true;
  auto loop = rig.loop("v0");
  Context ctx = Context::background();
  ASSERT_TRUE(loop.start());
  auto check_with = [&](std::string fingerprint, std::string error) {
    rig.fingerprint = std::move(fingerprint);
    rig.reload_error = std::move(error);
    rig.watcher.script.push_back({10ms, {rig.change("site/index.html")}});
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(loop.step(ctx));
  };
  check_with("v1", "");  // the first check after start
  check_with("v2", "a.html:1: bad");
  check_with("v3", "a.html:1: bad");  // the same error is not logged again
  check_with("v4", "b.html:2: worse");
  check_with("v5", "");
  std::vector<std::string> want = {
      "Snips updated in plim/snips.json.", "Warning: a warning",
      "Site invalid: \"a.html:1: bad\"",   "Site invalid: \"b.html:2: worse\"",
      "Snips updated in plim/snips.json.", "Warning: a warning",
      "Site valid again; changes loaded",
  };
  EXPECT_EQ(rig.logs, want);
  EXPECT_EQ(rig.reloads.size(), 5u);
}

// What the fingerprint kept for a reload (the folder's bytes) is let go by every check that
// does not reload, and handed to the reload otherwise.
TEST(WatchLoop, ACheckWithoutReloadLetsGoOfWhatTheFingerprintKept) {
  struct Case {
    std::string name;
    std::string fingerprint, published;
    int reloads, unchanged;
  } cases[] = {
      {"the folder as loaded", "v1", "", 0, 1},
      {"the files a save published", "v2", "v2", 0, 1},
      {"changed files", "v2", "", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    int reloads = 0, unchanged = 0;
    WatchActions actions{
        .fingerprint = [&] { return c.fingerprint; },
        .reload = [&]() -> Result<std::shared_ptr<const site::Project>> {
          ++reloads;
          auto p = site::TestProject::make();
          p->signature = c.fingerprint;
          return std::shared_ptr<const site::Project>(p);
        },
        .log = [](std::string_view) {},
        .published = [&] { return c.published; },
        .unchanged = [&] { ++unchanged; },
    };
    WatchLoop loop(rig.tmp.path(), rig.watcher, rig.clock, std::move(actions), "v1");
    Context ctx = Context::background();
    ASSERT_TRUE(loop.start());
    ASSERT_TRUE(loop.step(ctx));  // the first check, one quiet period after start
    EXPECT_EQ(reloads, c.reloads);
    EXPECT_EQ(unchanged, c.unchanged);
  }
}

TEST(WatchLoop, EndsWithTheContext) {
  Rig rig;
  auto loop = rig.loop();
  ASSERT_TRUE(loop.start());
  Context ctx = Context::background().with_cancel();
  ctx.cancel();
  auto more = loop.step(ctx);
  ASSERT_TRUE(more);
  EXPECT_FALSE(*more);
  EXPECT_TRUE(loop.run(ctx));
}

TEST(WatchLoop, StartFailsWhenTheFolderIsGone) {
  Rig rig;
  FakeClock clock;
  FakeWatcher watcher(clock);
  WatchLoop loop(rig.tmp / "missing", watcher, clock, {}, "");
  auto st = loop.start();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "project folder is no longer a directory");
}

}  // namespace
}  // namespace plim::devserver
