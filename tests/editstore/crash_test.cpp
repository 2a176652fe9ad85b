// A save killed at any of its writes leaves the content file and the theme each whole, old or
// new, and the site loads afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "fixture.h"

namespace plim::editstore::testing {
namespace {

struct Outcome {
  int writes = 0;  // hook calls seen by a run that was not killed
  bool killed = false;
};

// Runs `save` in a child process that kills itself at hook call `kill_at` (0: never).
Outcome run_child(int kill_at, const std::function<Status()>& save) {
  int pipefd[2];
  EXPECT_EQ(::pipe(pipefd), 0);
  pid_t child = ::fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    ::close(pipefd[0]);
    int writes = 0;
    set_save_write_hook([&](std::string_view) {
      if (++writes == kill_at) ::raise(SIGKILL);
    });
    auto st = save();
    unsigned char n = static_cast<unsigned char>(writes);
    (void)!::write(pipefd[1], &n, 1);
    ::_exit(st ? 0 : 1);
  }
  ::close(pipefd[1]);
  unsigned char n = 0;
  bool got = ::read(pipefd[0], &n, 1) == 1;
  ::close(pipefd[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  Outcome out;
  out.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (!out.killed) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(got);
    out.writes = n;
  }
  return out;
}

// The after-state of one crash: each file old or new, and a loadable site.
void expect_whole(const Fixture& f, const std::string& rel, const std::string& old_bytes,
                  const std::string& new_bytes, int kill_at) {
  std::string now = f.read(rel);
  EXPECT_TRUE(now == old_bytes || now == new_bytes) << rel << " after kill at " << kill_at;
  for (const auto& e : std::filesystem::directory_iterator(
           std::filesystem::path(f.root() + "/" + rel).parent_path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".plim-")) << e.path();
  }
}

PageEdit content_save(Fixture& f) {
  PageEdit e = f.page("/");
  e.changes = std::vector<ContentEdit>{{kHeadline, "After"}, {kFooter, "<p>After</p>"}};
  MediaEdit img;
  img.id = kImage;
  img.name = "Shop";
  img.alt = "Our shop";
  img.data = photo_bytes("grayscale_300x200.jpg");
  MediaEdit vid;
  vid.id = kVideo;
  vid.name = "Tour";
  vid.data = video_bytes("h264_main_aac_faststart.mp4");
  vid.poster_data = photo_bytes("palette_400x300.png");
  e.media = {img, vid};
  return e;
}

TEST(CrashSafety, ContentSaveKilledAtEveryWrite) {
  // The content the save writes, from one run that completes.
  std::string new_content;
  int writes = 0;
  {
    Fixture f;
    PageEdit e = content_save(f);
    Outcome o = run_child(0, [&] { return f.save_page(e); });
    ASSERT_FALSE(o.killed);
    writes = o.writes;
    new_content = f.read("plim/snips.json");
  }
  ASSERT_EQ(writes, 5);  // three media files, the content file, the publish
  for (int kill_at = 1; kill_at <= writes; ++kill_at) {
    Fixture f;
    const std::string old_content = f.read("plim/snips.json");
    const std::string theme = f.read("site/css/theme.css");
    PageEdit e = content_save(f);
    Outcome o = run_child(kill_at, [&] { return f.save_page(e); });
    ASSERT_TRUE(o.killed) << kill_at;
    expect_whole(f, "plim/snips.json", old_content, new_content, kill_at);
    EXPECT_EQ(f.read("plim/snips.json"), kill_at < 5 ? old_content : new_content) << kill_at;
    EXPECT_EQ(f.read("site/css/theme.css"), theme);
    auto p = site::load(f.root());
    EXPECT_TRUE(p) << kill_at << ": " << p.error().message();
    // The interrupted save can be made again.
    auto again = f.save_page(content_save(f));
    EXPECT_TRUE(again) << kill_at << ": " << again.error().message();
    EXPECT_EQ(f.read("plim/snips.json"), new_content) << kill_at;
  }
}

TEST(CrashSafety, ThemeSaveKilledAtEveryWrite) {
  for (int kill_at = 1; kill_at <= 2; ++kill_at) {
    Fixture f;
    const std::string content = f.read("plim/snips.json");
    const std::string old_theme = f.read("site/css/theme.css");
    Update u;
    u.version = f.version();
    u.theme = theme::Changes{{"--brand-1", "#112233"}};
    Outcome o = run_child(kill_at, [&] { return f.store().save(u); });
    ASSERT_TRUE(o.killed) << kill_at;
    expect_whole(f, "site/css/theme.css", old_theme,
                 ":root {\n  --brand-1: #112233;\n  --white: #fff;\n}\n", kill_at);
    EXPECT_EQ(f.read("site/css/theme.css") == old_theme, kill_at == 1);
    EXPECT_EQ(f.read("plim/snips.json"), content);
    auto p = site::load(f.root());
    EXPECT_TRUE(p) << kill_at << ": " << p.error().message();
  }
}

}  // namespace
}  // namespace plim::editstore::testing
