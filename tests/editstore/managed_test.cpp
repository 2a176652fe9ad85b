// Managed mode: content and theme at the paths a server configuration names, the deploy lock,
// the pending markers and the confirmation of the active release.
#include <gtest/gtest.h>

#include <filesystem>

#include "editstore/server_config.h"
#include "fixture.h"
#include "fsafe/lock.h"
#include "snips/file.h"

namespace plim::editstore::testing {
namespace {

// Differs from kTheme in --brand-1, so a read shows whether it took the managed theme or the
// site's own theme.
const char* kManagedTheme = ":root {\n  --brand-1: #aa0000;\n  --white: #fff;\n}\n";

// The fixture site plus a server layout beside it: <tmp>/srv/config/sites.json,
// <tmp>/srv/content/a/snips.json (media in <tmp>/srv/content/a/media) and
// <tmp>/srv/themes/a.css.
class Managed {
 public:
  // srv_ sits beside the site root, and the media is copied so the managed content file finds its
  // files. The Sites and Content entries are written with "/./" and "x/../a" in them, and reads
  // still succeed with this configuration. The theme entry is written exactly as theme_path().
  Managed() {
    srv_ = std::filesystem::path(f.root()).parent_path().string() + "/srv";
    std::filesystem::create_directories(srv_ + "/config");
    std::filesystem::create_directories(srv_ + "/content/a");
    std::filesystem::create_directories(srv_ + "/themes");
    std::filesystem::copy(f.root() + "/plim/media", srv_ + "/content/a/media");
    std::filesystem::copy_file(f.root() + "/plim/snips.json", content_path());
    std::ofstream(theme_path()) << kManagedTheme;
    write_config(R"({"Sites": {"a": ")" + f.root() + R"(/./"}, "Content": {"a": ")" + srv_ +
                 R"(/content/x/../a/snips.json"}, "Themes": {"a": ")" + theme_path() + "\"}}");
  }
  [[nodiscard]] std::string config_path() const { return srv_ + "/config/sites.json"; }
  [[nodiscard]] std::string content_path() const { return srv_ + "/content/a/snips.json"; }
  [[nodiscard]] std::string theme_path() const { return srv_ + "/themes/a.css"; }
  void write_config(const std::string& text) const { std::ofstream(config_path()) << text; }
  // Writes an empty JSON object under the given name in the config folder. The lock tests use
  // deploy.pending.json and upgrade.pending.json.
  void marker(const std::string& name) const { std::ofstream(srv_ + "/config/" + name) << "{}"; }

  // Starts from the fixture's options, so publishes still land in f.published, and adds the three
  // managed paths.
  [[nodiscard]] StoreOptions options() {
    StoreOptions o = f.options();
    o.config_path = config_path();
    o.content_path = content_path();
    o.theme_path = theme_path();
    return o;
  }
  // Files a managed save may change.
  [[nodiscard]] std::string files() const {
    return read_file(content_path()) + "\n--theme--\n" + read_file(theme_path()) + "\n--site--\n" +
           f.files();
  }

  // Declared before srv_ and built before the constructor body runs, which uses f.root().
  Fixture f;

 private:
  std::string srv_;
};

// The managed content is changed after Managed is set up, and a fresh Store reads it. The store's
// media folder is "media" beside the managed content file.
TEST(ManagedStore, ReadsTheManagedContentAndTheme) {
  Managed m;
  snips::Store changed = m.f.content();
  changed.page("/").Title = "Managed home";
  ASSERT_TRUE(snips::WriteFile(m.content_path(), changed));
  Store store(m.options());
  EXPECT_EQ(store.media_root(),
            std::filesystem::path(m.content_path()).parent_path().string() + "/media");
  auto doc = store.read();
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->theme, std::string(kManagedTheme));
  EXPECT_EQ(doc->store->Pages.at("/")->Title, "Managed home");
}

// site_files is taken before any save. Both saves are checked against it, which shows managed
// saves never touch the site's own content, theme, media folder or .gitignore.
TEST(ManagedStore, SavesContentThemeAndMediaAtTheManagedPaths) {
  Managed m;
  Store store(m.options());
  const std::string site_files = m.f.files();

  auto doc = store.read();
  ASSERT_TRUE(doc);
  Update u;
  u.page = m.f.page("/");
  // f.page takes its version from the fixture's local store, which reads the site's own content.
  // The managed store's version is needed instead.
  u.page->version = doc->version;
  u.page->changes = std::vector<ContentEdit>{{kHeadline, "Live"}};
  MediaEdit img;
  img.id = kImage;
  img.name = "Shop";
  img.alt = "Our shop";
  img.data = photo_bytes("grayscale_300x200.jpg");
  u.page->media = {img};
  auto st = store.save(u);
  ASSERT_TRUE(st) << st.error().message();
  auto live = snips::ReadFile(m.content_path());
  ASSERT_TRUE(live);
  EXPECT_EQ(entry(*live, kHeadline).Content, "Live");
  const std::string file = entry(*live, kImage).Image->File;
  EXPECT_TRUE(std::filesystem::exists(store.media_root() + "/" + file));
  EXPECT_FALSE(std::filesystem::exists(m.f.root() + "/plim/media/" + file));
  EXPECT_FALSE(std::filesystem::exists(m.f.root() + "/.gitignore"));
  EXPECT_EQ(m.f.files(), site_files);

  doc = store.read();
  ASSERT_TRUE(doc);
  Update t;
  t.version = doc->version;
  t.theme = theme::Changes{{"--brand-1", "#00aa00"}};
  st = store.save(t);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(read_file(m.theme_path()), ":root {\n  --brand-1: #00aa00;\n  --white: #fff;\n}\n");
  EXPECT_EQ(m.f.files(), site_files);
  // One publish for the content save and one for the theme save. The second one carries the
  // managed theme file as the site's /css/theme.css asset.
  ASSERT_EQ(m.f.published.size(), 2u);
  EXPECT_EQ(m.f.published[1]->asset_data.at("/css/theme.css"), read_file(m.theme_path()));
}

// Each case first proves a read succeeds, then breaks one thing. After that, both a read and a
// save with the earlier version must fail with the same message and change no file.
TEST(ManagedStore, RefusalsOfTheLock) {
  struct Case {
    std::string name;
    std::function<void(Managed&)> prepare;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"deploy pending", [](Managed& m) { m.marker("deploy.pending.json"); },
       "content recovery is pending"},
      {"upgrade pending", [](Managed& m) { m.marker("upgrade.pending.json"); },
       "server upgrade recovery pending"},
      {"configuration is not JSON", [](Managed& m) { m.write_config("{"); },
       "the active release changed"},
      {"configuration missing", [](Managed& m) { std::filesystem::remove(m.config_path()); },
       "the active release changed"},
      {"another content file",
       [](Managed& m) {
         // Content names a different file than the store was given.
         m.write_config(R"({"Sites": {"a": ")" + m.f.root() + R"("}, "Content": {"a": "/x.json"},
                           "Themes": {"a": ")" +
                        m.theme_path() + "\"}}");
       },
       "the active release changed"},
      {"theme path must match exactly",
       [](Managed& m) {
         // The same theme path with "/." appended is refused, unlike the normalised forms accepted
         // in Managed's own configuration.
         m.write_config(R"({"Sites": {"a": ")" + m.f.root() + R"("}, "Content": {"a": ")" +
                        m.content_path() + R"("}, "Themes": {"a": ")" + m.theme_path() + "/.\"}}");
       },
       "the active release changed"},
      {"paths of different keys",
       [](Managed& m) {
         // Content gives the right path but under key "b", while Sites and Themes use "a".
         m.write_config(R"({"Sites": {"a": ")" + m.f.root() + R"("}, "Content": {"b": ")" +
                        m.content_path() + R"("}, "Themes": {"a": ")" + m.theme_path() + "\"}}");
       },
       "the active release changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Managed m;
    Store store(m.options());
    auto doc = store.read();
    ASSERT_TRUE(doc) << doc.error().message();
    c.prepare(m);
    const std::string before = m.files();
    auto again = store.read();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), c.want);
    Update u;
    u.version = doc->version;
    u.id = kAbout;
    u.content = "x";
    auto st = store.save(u);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.want);
    EXPECT_EQ(m.files(), before);
  }
}

// The lock file lives in the config folder. While another holder has it, read returns the busy
// message instead of waiting. After release the same store reads again.
TEST(ManagedStore, BusyDeployLockRefusesAtOnce) {
  Managed m;
  Store store(m.options());
  auto held =
      fsafe::lock(std::filesystem::path(m.config_path()).parent_path().string() + "/deploy.lock");
  ASSERT_TRUE(held) << held.error().message();
  auto doc = store.read();
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), "Content or deployment is busy. Please try again shortly.");
  held->release();
  EXPECT_TRUE(store.read());
}

// "sites" and "CONTENT" are accepted as member names. There is no Themes member and theme_path is
// cleared, so the store falls back to the site theme and refuses theme saves without writing
// anything.
TEST(ManagedStore, LowerCaseMembersAndNoThemeConfirm) {
  Managed m;
  m.write_config(R"({"sites": {"a": ")" + m.f.root() + R"("}, "CONTENT": {"a": ")" +
                 m.content_path() + R"("}})");
  StoreOptions o = m.options();
  o.theme_path.clear();
  Store store(o);
  auto doc = store.read();
  ASSERT_TRUE(doc) << doc.error().message();
  // Without a managed theme the site's own theme is read, and a theme save is refused.
  EXPECT_EQ(doc->theme, std::string(kTheme));
  const std::string before = m.files();
  Update t;
  t.version = doc->version;
  t.theme = theme::Changes{{"--brand-1", "#00aa00"}};
  auto st = store.save(t);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "no managed theme; redeploy first");
  EXPECT_EQ(m.files(), before);
}

// "Sites" and "sites" merge into one map, a null Content gives an empty map, a null theme value
// becomes "", and the unknown "Other" member is ignored. Each bad input is a non-object, a
// non-object member or a non-string path, or text that is not JSON.
TEST(ServerConfig, Parse) {
  auto c = parse_server_config(
      R"({"Sites": {"a": "/s"}, "sites": {"b": "/t"}, "Content": null, "Themes": {"a": null},
          "Other": 5})");
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->sites, (std::map<std::string, std::string>{{"a", "/s"}, {"b", "/t"}}));
  EXPECT_TRUE(c->content.empty());
  EXPECT_EQ(c->themes.at("a"), "");
  for (const char* bad : {"[]", "null", R"({"Sites": []})", R"({"Content": {"a": 1}})", "{"}) {
    EXPECT_FALSE(parse_server_config(bad)) << bad;
  }
}

}  // namespace
}  // namespace plim::editstore::testing
