// Successful saves through a local store: text, rich text, links, page details, single snips,
// collections and the theme; each writes the content file (or the theme) and publishes the
// project it validated.
#include <gtest/gtest.h>

#include <thread>

#include "editstore/store.h"
#include "fixture.h"

namespace plim::editstore::testing {
namespace {

// Routes come in the order "/", "/about", "/team". The version equals site::editing_version of a
// fresh load and is 64 characters long.
TEST(Read, GivesThemeContentRoutesAndVersion) {
  Fixture f;
  auto doc = f.store().read();
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->theme, std::string(kTheme));
  ASSERT_TRUE(doc->store);
  EXPECT_EQ(doc->store->Bytes(), f.read("plim/snips.json"));
  EXPECT_EQ(doc->routes, (std::vector<std::string>{"/", "/about", "/team"}));
  auto p = site::load(f.root());
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(doc->version, site::editing_version(**p));
  EXPECT_EQ(doc->version.size(), 64u);
}

// After a save, the file on disk is the published project's content, and that project is
// what a fresh load of the folder gives.
void expect_published(Fixture& f) {
  ASSERT_EQ(f.published.size(), 1u);
  const site::Project& p = *f.published[0];
  EXPECT_EQ(p.content->Bytes(), f.read("plim/snips.json"));
  auto fresh = site::load(f.root());
  ASSERT_TRUE(fresh) << fresh.error().message();
  EXPECT_EQ(site::editing_version(**fresh), site::editing_version(p));
}

TEST(PageSave, StoresSanitisedRegionContent) {
  struct Case {
    std::string name, id, sent, stored;
  };
  // Allowed tags and safe links are stored unchanged. script elements and javascript: hrefs are
  // removed, and an <a> without a safe href keeps only its text.
  const std::vector<Case> cases = {
      {"plain text", kHeadline, "Hello", "Hello"},
      {"bold and a link inline", kHeadline, "Hi <b>you</b> <a href=\"/x\">there</a>",
       "Hi <b>you</b> <a href=\"/x\">there</a>"},
      {"rich block", kIntro, "<h2>T</h2><ul><li>one</li></ul>", "<h2>T</h2><ul><li>one</li></ul>"},
      {"script dropped", kIntro, "<p>a<script>alert(1)</script></p>", "<p>a</p>"},
      {"unsafe link dropped", kHeadline, "<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
      {"shared block region", kFooter, "<p>New foot</p>", "<p>New foot</p>"},
      {"inline formatting where the region is inline elsewhere", kNote, "<em>n</em>", "<em>n</em>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    PageEdit e = f.page("/");
    e.changes = std::vector<ContentEdit>{{c.id, c.sent}};
    auto st = f.save_page(e);
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(entry(f.content(), c.id).Content, c.stored);
    expect_published(f);
  }
}

// The tagline is shared, so a save from "/about" changes the shared record and adds no copy of it
// to the page.
TEST(PageSave, SharedSnipIsChangedInTheSharedRecord) {
  Fixture f;
  PageEdit e = f.page("/about");
  e.changes = std::vector<ContentEdit>{{kTagline, "New tagline"}, {kAbout, "<p>A2</p>"}};
  ASSERT_TRUE(f.save_page(e));
  snips::Store s = f.content();
  EXPECT_EQ(s.Shared.Snips->at(kTagline).Content, "New tagline");
  EXPECT_FALSE(s.page("/about").Snips->contains(kTagline));
  EXPECT_EQ(s.page("/about").Snips->at(kAbout).Content, "<p>A2</p>");
}

// The 200 two-byte "é" sequences make a title 400 bytes long. The test expects it to be stored as
// sent.
TEST(PageSave, SetsTitleAndDescription) {
  Fixture f;
  PageEdit e = f.page("/about");
  std::string title;
  for (int i = 0; i < 200; ++i) title += "\xc3\xa9";  // 200 code points, 400 bytes
  e.title = title;
  e.description = "About us";
  ASSERT_TRUE(f.save_page(e));
  snips::Store s = f.content();
  EXPECT_EQ(s.page("/about").Title, title);
  EXPECT_EQ(s.page("/about").Description, "About us");
  expect_published(f);
}

// An Update with route, title and description changes only the page details of that route.
TEST(DetailsSave, SetsTitleAndDescriptionOfARoute) {
  Fixture f;
  Update u;
  u.version = f.version();
  u.route = "/team";
  u.title = "Our team";
  u.description = "Who we are";
  ASSERT_TRUE(f.store().save(u));
  EXPECT_EQ(f.content().page("/team").Title, "Our team");
  EXPECT_EQ(f.content().page("/team").Description, "Who we are");
  expect_published(f);
}

// The img with an onerror handler is removed entirely, and the allowed <i> inside the paragraph is
// kept.
TEST(SnipSave, StoresOneSnip) {
  Fixture f;
  Update u;
  u.version = f.version();
  u.id = kAbout;
  u.content = "<p>Changed <i>here</i></p><img src=x onerror=alert(1)>";
  ASSERT_TRUE(f.store().save(u));
  EXPECT_EQ(entry(f.content(), kAbout).Content, "<p>Changed <i>here</i></p>");
  expect_published(f);
}

// `e` still carries the version from before the first save, so the second save is stale. The
// content keeps "One", and the last published project matches the current version.
TEST(PageSave, VersionOfTheLastSaveIsNeededForTheNext) {
  Fixture f;
  PageEdit e = f.page("/");
  e.changes = std::vector<ContentEdit>{{kHeadline, "One"}};
  ASSERT_TRUE(f.save_page(e));
  e.changes = std::vector<ContentEdit>{{kHeadline, "Two"}};
  auto st = f.save_page(e);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "content changed since opening this form");
  EXPECT_EQ(entry(f.content(), kHeadline).Content, "One");
  EXPECT_EQ(site::editing_version(*f.published.back()), f.version());
}

// A null collection is returned as an empty list.
std::vector<snips::MultiItem> team_items(const snips::Store& s) {
  auto it = s.Pages.at("/team")->Multis.at("team");
  return it ? *it : std::vector<snips::MultiItem>{};
}

// An item with only the three fields team.html shows.
snips::MultiItem shown(const std::string& id, const std::string& name, const std::string& bio,
                       const std::string& photo) {
  return {id, {{"name", name}, {"bio", bio}, {"photo", photo}}};
}

// The items come back reordered, and Ann's "legacy" field, which the edit did not send, is kept.
TEST(CollectionSave, ReorderKeepsFieldsThePageDoesNotShow) {
  Fixture f;
  PageEdit e = f.page("/team");
  e.multisnips["team"] = std::vector<snips::MultiItem>{
      shown(kBob, "Bob", "<p>Sells</p>", kLibraryPhoto), shown(kAnn, "Ann", "<p>Bakes</p>", "")};
  ASSERT_TRUE(f.save_page(e));
  auto items = team_items(f.content());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].ID, kBob);
  EXPECT_EQ(items[1].ID, kAnn);
  EXPECT_EQ(items[1].Fields.at("legacy"), "kept");
  expect_published(f);
}

// Ann is left out and so removed, and Item000003 is added. The "team/<id>/<field>" changes are
// applied to the sent items: Bob's name becomes "Robert" and the new bio replaces the one in the
// list. The <b> in the name is kept.
TEST(CollectionSave, AddRemoveAndEditFields) {
  Fixture f;
  PageEdit e = f.page("/team");
  e.multisnips["team"] = std::vector<snips::MultiItem>{
      shown(kBob, "Bob", "<p>Sells</p>", kLibraryPhoto),
      shown("Item000003", "Cy <b>C</b>", "<h3>New</h3><p>x<script>y</script></p>", "")};
  e.changes = std::vector<ContentEdit>{{"team/Item000002/name", "Robert"},
                                       {"team/Item000003/bio", "<ul><li>rich</li></ul>"}};
  ASSERT_TRUE(f.save_page(e));
  auto items = team_items(f.content());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].ID, kBob);
  EXPECT_EQ(items[0].Fields.at("name"), "Robert");
  EXPECT_EQ(items[1].ID, "Item000003");
  EXPECT_EQ(items[1].Fields.at("name"), "Cy <b>C</b>");
  EXPECT_EQ(items[1].Fields.at("bio"), "<ul><li>rich</li></ul>");
  expect_published(f);
}

// The script in the name and the onclick attribute in the bio are removed, and the rest is kept.
TEST(CollectionSave, TextFieldsAreCleaned) {
  Fixture f;
  PageEdit e = f.page("/team");
  e.multisnips["team"] = std::vector<snips::MultiItem>{
      shown(kAnn, "Ann<script>x</script>", "<p onclick=\"x\">Bakes</p>", "")};
  ASSERT_TRUE(f.save_page(e));
  auto items = team_items(f.content());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Fields.at("name"), "Ann");
  EXPECT_EQ(items[0].Fields.at("bio"), "<p>Bakes</p>");
}

// An empty list stays empty after the save.
TEST(CollectionSave, EmptyingAListKeepsItEmpty) {
  Fixture f;
  PageEdit e = f.page("/team");
  e.multisnips["team"] = std::vector<snips::MultiItem>{};
  ASSERT_TRUE(f.save_page(e));
  EXPECT_TRUE(team_items(f.content()).empty());
  expect_published(f);
}

// The store reuses the project of its last load or save only while the folder is unchanged.
TEST(Read, SeesChangesMadeBesideTheStore) {
  // The first read after a save matches the published content. A hand edit of snips.json and a
  // direct theme write must both be seen on the next read, and the version must move away from the
  // published one.
  Fixture f;
  PageEdit e = f.page("/");
  e.changes = std::vector<ContentEdit>{{kHeadline, "Saved"}};
  ASSERT_TRUE(f.save_page(e));
  auto doc = f.store().read();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->store->Bytes(), f.published.back()->content->Bytes());

  snips::Store edited = f.content();
  (*edited.page("/").Snips)[kHeadline].Content = "Edited by hand";
  ASSERT_TRUE(site::save_content(f.root(), edited));
  doc = f.store().read();
  ASSERT_TRUE(doc);
  EXPECT_EQ(entry(*doc->store, kHeadline).Content, "Edited by hand");
  EXPECT_NE(doc->version, site::editing_version(*f.published.back()));

  f.write("site/css/theme.css", ":root {\n  --brand-1: #000000;\n}\n");
  doc = f.store().read();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->theme, ":root {\n  --brand-1: #000000;\n}\n");
}

// Saves from several request threads are serialised: of two saves made from the same
// version, one is written and the other finds the content changed.
TEST(PageSave, ConcurrentSavesFromOneVersionWriteOnce) {
  // Both threads send the same version. Exactly one succeeds, the other gets the stale message,
  // and only the winner is published and left on disk.
  Fixture f;
  const std::string version = f.version();
  std::vector<Status> results(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      Update u;
      u.version = version;
      u.id = kAbout;
      u.content = "<p>Writer " + std::to_string(i) + "</p>";
      results[i] = f.store().save(u);
    });
  }
  for (auto& t : threads) t.join();
  int written = 0;
  for (const Status& st : results) {
    if (st) {
      ++written;
    } else {
      EXPECT_EQ(st.error().message(), "content changed since opening this form");
    }
  }
  EXPECT_EQ(written, 1);
  EXPECT_EQ(f.published.size(), 1u);
  EXPECT_EQ(f.published[0]->content->Bytes(), f.read("plim/snips.json"));
}

// Only --brand-1 is rewritten, and --white and the rest of the file are kept. The content file
// stays byte for byte, and the published theme asset equals the file.
TEST(ThemeSave, WritesTheThemeAndLeavesContentAlone) {
  Fixture f;
  const std::string content = f.read("plim/snips.json");
  Update u;
  u.version = f.version();
  u.theme = theme::Changes{{"--brand-1", "#112233"}};
  auto st = f.store().save(u);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(f.read("site/css/theme.css"), ":root {\n  --brand-1: #112233;\n  --white: #fff;\n}\n");
  EXPECT_EQ(f.read("plim/snips.json"), content);
  ASSERT_EQ(f.published.size(), 1u);
  EXPECT_EQ(f.published[0]->asset_data.at("/css/theme.css"), f.read("site/css/theme.css"));
}

// Even with no changes, the save goes through and publishes once, and the theme file stays equal
// to kTheme.
TEST(ThemeSave, EmptyChangesStillSave) {
  Fixture f;
  Update u;
  u.version = f.version();
  u.theme = theme::Changes{};
  ASSERT_TRUE(f.store().save(u));
  EXPECT_EQ(f.read("site/css/theme.css"), kTheme);
  EXPECT_EQ(f.published.size(), 1u);
}

}  // namespace
}  // namespace plim::editstore::testing
