// Every refusal of a save, each checked to leave the content file and the theme as they were
// and to publish nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "fixture.h"

namespace plim::editstore::testing {
namespace {

// One refusal to check: a label for SCOPED_TRACE, a builder that makes the Update from a fresh
// fixture, the exact error message expected, whether the error must be a media validation error,
// and an optional setup step.
struct Case {
  std::string name;
  std::function<Update(Fixture&)> update;
  std::string want;
  // Compared with whether as_media_validation_error returns non-null, so it must be true exactly
  // for the refusals the site owner can fix by choosing other input, and false for all the others.
  bool owner_fixable = false;                  // a MediaValidationError
  // Runs before the test takes its snapshot of the files, so whatever it writes or removes is part
  // of the state that must survive the refused save unchanged.
  std::function<void(Fixture&)> prepare = {};  // may be empty
};

// Only the page part is set; the version check for a page save goes by the version the PageEdit
// carries, which is why the version cases change e.version rather than u.version.
Update page_update(PageEdit e) {
  Update u;
  u.page = std::move(e);
  return u;
}

// A page save of `route` changed by `change`.
std::function<Update(Fixture&)> page(const std::string& route,
                                     std::function<void(PageEdit&)> change) {
  // Captures route and change by value so the builder outlives this call; the page is read from
  // the fixture only when the case runs, after prepare.
  return [route, change](Fixture& f) {
    PageEdit e = f.page(route);
    change(e);
    return page_update(std::move(e));
  };
}

// Replaces the page's content changes with exactly these edits, dropping any the fixture's page
// already held.
std::function<Update(Fixture&)> changes(const std::string& route, std::vector<ContentEdit> edits) {
  return page(route, [edits](PageEdit& e) { e.changes = edits; });
}

// Both media and collections are assigned, so the default empty multis clears any collection
// requests the page form held; library photo cases pass a collection that picks the new photo.
std::function<Update(Fixture&)> media(const std::string& route, std::vector<MediaEdit> edits,
                                      snips::Multisnips multis = {}) {
  return page(route, [edits, multis](PageEdit& e) {
    e.media = edits;
    e.multisnips = multis;
  });
}

// Always edits /team; only the "team" collection is replaced, other collections stay as read,
// while the content changes are replaced by edits.
std::function<Update(Fixture&)> team(std::vector<snips::MultiItem> items,
                                     std::vector<ContentEdit> edits = {}) {
  return page("/team", [items, edits](PageEdit& e) {
    e.multisnips["team"] = items;
    e.changes = edits;
  });
}

// The team list as the page shows it (without the field it does not define).
std::vector<snips::MultiItem> shown_team() {
  // Ann has no photo and Bob uses the library photo, so Ann's field is the free one the library
  // photo cases point at a new ID.
  return {{kAnn, {{"name", "Ann"}, {"bio", "<p>Bakes</p>"}, {"photo", ""}}},
          {kBob, {{"name", "Bob"}, {"bio", "<p>Sells</p>"}, {"photo", kLibraryPhoto}}}};
}

// With the default nullopt no file is sent, so only the name and alternative text change; cases
// that need a file pass photo bytes in.
MediaEdit image_edit(std::optional<std::string> data = std::nullopt) {
  MediaEdit m;
  m.id = kImage;
  m.name = "Shop";
  m.alt = "Our shop";
  m.data = std::move(data);
  return m;
}

// No file, alternative text or poster is set, so each video case adds only the field under test.
MediaEdit video_edit() {
  MediaEdit m;
  m.id = kVideo;
  m.name = "Intro";
  return m;
}

// A library photo needs a file, which a tiny JPEG gives; the caller picks the ID, which most
// library cases make invalid on purpose.
MediaEdit library_edit(const std::string& id) {
  MediaEdit m;
  m.library = true;
  m.id = id;
  m.name = "New";
  m.data = photo_bytes("tiny_1x1.jpg");
  return m;
}

// Ann's photo field set to `key`, as a request of the team list.
snips::Multisnips ann_photo(const std::string& key) {
  // Index 0 is Ann in shown_team; the result holds only the "team" collection, as media() expects.
  auto items = shown_team();
  items[0].Fields["photo"] = key;
  return {{"team", items}};
}

// Takes the version explicitly, so the stale case can pass one that does not match the fixture's.
Update theme_update(const std::string& version, theme::Changes c) {
  Update u;
  u.version = version;
  u.theme = std::move(c);
  return u;
}

std::vector<Case> cases() {
  // 201 single-byte characters, so byte and character counts agree here; the title case relies on
  // the count alone.
  std::string long_title(201, 'x');
  std::string long_accented;
  // 201 two-byte sequences make 402 bytes but 201 code points, so the details limit is tested in
  // code points rather than bytes.
  for (int i = 0; i < 201; ++i) long_accented += "\xc3\xa9";
  // These 201 edits also repeat one region, yet the expected message is the editing limit, so the
  // count is refused before duplicates are looked for.
  std::vector<ContentEdit> too_many(201, ContentEdit{kHeadline, "x"});
  // 101 copies of one image; as with the edits above, the count refusal is expected rather than
  // the duplicate media refusal.
  std::vector<MediaEdit> too_much_media(101, image_edit());

  return {
      // Lock and load.
      {"recovery pending",
       [](Fixture&) {
         // The version "any" would fail the version check, but the pending recovery marker written
         // by prepare is reported first.
         Update u;
         u.version = "any";
         u.id = kHeadline;
         return u;
       },
       "content recovery is pending", false,
       [](Fixture& f) { f.write("plim/runtime/.snips-pending.json", "{}"); }},
      {"theme too large for the validating load",
       [](Fixture& f) {
         // A valid snip save, so the only fault is the oversized theme that prepare writes.
         Update u;
         u.version = f.version();
         u.id = kAbout;
         u.content = "x";
         return u;
       },
       "theme too large", false,
       [](Fixture& f) {
         // The theme stays valid CSS, since the padding sits inside a comment, but the file grows
         // by more than 131072 bytes.
         f.write("site/css/theme.css",
                 std::string(kTheme) + "/*" + std::string(131072, ' ') + "*/\n");
       }},
      // Version.
      {"empty version", page("/", [](PageEdit& e) { e.version.clear(); }),
       "content changed since opening this form"},
      {"stale version", page("/", [](PageEdit& e) { e.version = std::string(64, '0'); }),
       "content changed since opening this form"},
      {"theme save with a stale version",
       [](Fixture&) {
         // 64 characters that do not match the fixture's version; only the version makes this
         // theme change fail.
         return theme_update(std::string(64, 'a'), {{"--brand-1", "#000"}});
       },
       "content changed since opening this form"},
      // Single snip and page details.
      {"snip not referenced",
       [](Fixture& f) {
         // The version is current and the content plain, so the unreferenced ID is the only fault.
         Update u;
         u.version = f.version();
         u.id = "Nothere001";
         u.content = "x";
         return u;
       },
       "snip is not referenced by this site"},
      {"details of an unknown page",
       [](Fixture& f) {
         // A details save with no title or description, refused because the route matches no page.
         Update u;
         u.version = f.version();
         u.route = "/nope";
         return u;
       },
       "unknown page"},
      {"details title of 201 code points",
       [long_accented](Fixture& f) {
         // /about exists, so only the title length is at fault.
         Update u;
         u.version = f.version();
         u.route = "/about";
         u.title = long_accented;
         return u;
       },
       "page details exceed the length limit"},
      // Theme.
      {"theme save without theme.css",
       [](Fixture& f) {
         // Prepare removes theme.css before the snapshot, so the baseline already lacks it and the
         // save must not create it.
         return theme_update(f.version(), {{"--brand-1", "#000"}});
       },
       "no theme.css", false,
       [](Fixture& f) { std::filesystem::remove(f.root() + "/site/css/theme.css"); }},
      {"theme value refused",
       [](Fixture& f) {
         // A well-formed colour under a variable name the theme editor does not accept; the
         // message names the variable.
         return theme_update(f.version(), {{"--nope", "#000"}});
       },
       "unsupported theme value for --nope"},
      // Page limits and regions.
      {"page title of 201 characters",
       page("/", [long_title](PageEdit& e) { e.title = long_title; }),
       "page exceeds editing limits"},
      {"page description of 501 characters",
       page("/", [](PageEdit& e) { e.description = std::string(501, 'd'); }),
       "page exceeds editing limits"},
      {"201 changes", changes("/", too_many), "page exceeds editing limits"},
      {"region hidden in nav", changes("/about", {{kNavLabel, "x"}}),
       "unknown, hidden or duplicate editable region"},
      {"region of another page", changes("/", {{kAbout, "x"}}),
       "unknown, hidden or duplicate editable region"},
      {"region twice", changes("/", {{kHeadline, "a"}, {kHeadline, "b"}}),
       "unknown, hidden or duplicate editable region"},
      {"unknown region", changes("/", {{"Zzzzzzzzz1", "x"}}),
       "unknown, hidden or duplicate editable region"},
      {"paragraph in an inline region", changes("/", {{kHeadline, "<p>x</p>"}}),
       "this region accepts inline formatting only"},
      {"list in an inline region", changes("/", {{kTagline, "<ul><li>x</li></ul>"}}),
       "this region accepts inline formatting only"},
      {"block in a region that is inline on another page", changes("/", {{kNote, "<p>x</p>"}}),
       "this region accepts inline formatting only"},
      // Collections.
      {"unknown collection",
       page("/team", [](PageEdit& e) { e.multisnips["crew"] = shown_team(); }),
       "unknown multisnip on this page"},
      {"collection of another page",
       page("/", [](PageEdit& e) { e.multisnips["team"] = shown_team(); }),
       "unknown multisnip on this page"},
      {"invalid item ID", team({{"bad", {{"name", "A"}, {"bio", "b"}, {"photo", ""}}}}),
       "invalid or duplicate multisnip item ID"},
      {"field change with two parts", team(shown_team(), {{"team/name", "x"}}),
       "invalid multisnip field change"},
      {"field change twice",
       team(shown_team(), {{"team/Item000001/name", "x"}, {"team/Item000001/name", "y"}}),
       "invalid multisnip field change"},
      {"field change of an unknown collection", team(shown_team(), {{"crew/Item000001/name", "x"}}),
       "unknown multisnip"},
      {"field change of an unknown field", team(shown_team(), {{"team/Item000001/age", "x"}}),
       "unknown multisnip field"},
      {"field change of an unknown item", team(shown_team(), {{"team/Nope000001/name", "x"}}),
       "unknown multisnip item"},
      {"block markup in a plain field", team(shown_team(), {{"team/Item000001/name", "<p>x</p>"}}),
       "this multisnip field accepts inline formatting only"},
      {"unknown photo selection", team(ann_photo("Pz00000009")["team"].value()),
       "unknown photo selection"},
      {"item with a field missing",
       team({{kAnn, {{"name", "Ann"}, {"photo", ""}}}, shown_team()[1]}),
       "multisnip fields changed; reload before editing"},
      {"item with an undefined field",
       team({{kAnn, {{"name", "Ann"}, {"bio", "b"}, {"age", "3"}}}}), "unknown multisnip field"},
      // Media.
      {"101 media changes", media("/", too_much_media), "too many media changes"},
      {"name over 200 bytes", media("/", {[] {
                                      // 201 bytes is past the 200-byte name limit in the message;
                                      // this refusal counts as owner-fixable.
                                      MediaEdit m = image_edit();
                                      m.name = std::string(201, 'n');
                                      return m;
                                    }()}),
       "Use a name up to 200 bytes and alternative text up to 1,000 bytes.", true},
      {"alt text not UTF-8", media("/", {[] {
                                     MediaEdit m = image_edit();
                                     // A lone 0xFF byte never occurs in valid UTF-8, so alt text
                                     // is also checked for encoding, not only length.
                                     m.alt = "\xff";
                                     return m;
                                   }()}),
       "Use a name up to 200 bytes and alternative text up to 1,000 bytes.", true},
      {"library photo with a short ID",
       media("/team", {library_edit("Pshort")}, ann_photo("Pshort")),
       "invalid new collection photo"},
      {"library photo ID starting with a digit",
       media("/team", {library_edit("1abcdefghi")}, ann_photo("1abcdefghi")),
       "invalid new collection photo"},
      {"library photo ID already in the library",
       media("/team", {library_edit(kLibraryPhoto)}, ann_photo(kLibraryPhoto)),
       "invalid new collection photo"},
      {"library photo ID of a snip", media("/team", {library_edit(kIntro)}, ann_photo(kIntro)),
       "invalid new collection photo"},
      {"library photo twice",
       media("/team", {library_edit("Pnew000001"), library_edit("Pnew000001")},
             ann_photo("Pnew000001")),
       "invalid new collection photo"},
      {"library photo without a file",
       media("/team", {[] {
               // Removing the file leaves a library photo with nothing to store.
               MediaEdit m = library_edit("Pnew000001");
               m.data.reset();
               return m;
             }()},
             ann_photo("Pnew000001")),
       "invalid new collection photo"},
      {"library photo with a poster",
       media("/team", {[] {
               // Posters belong to videos, so a poster on a library photo is refused.
               MediaEdit m = library_edit("Pnew000001");
               m.poster_data = photo_bytes("tiny_1x1.png");
               return m;
             }()},
             ann_photo("Pnew000001")),
       "invalid new collection photo"},
      {"library photo not chosen by any item", media("/team", {library_edit("Pnew000001")}),
       "collection photo must belong to a visible photo field"},
      {"unknown media", media("/", {[] {
                                // A well-formed ID that names no media in the site.
                                MediaEdit m = image_edit();
                                m.id = "Nothere001";
                                return m;
                              }()}),
       "unknown, hidden or duplicate editable media"},
      {"media of another page", media("/about", {image_edit()}),
       "unknown, hidden or duplicate editable media"},
      {"media twice", media("/", {image_edit(), image_edit()}),
       "unknown, hidden or duplicate editable media"},
      {"image with a poster", media("/", {[] {
                                      // An image carrying a poster file, which only videos take.
                                      MediaEdit m = image_edit();
                                      m.poster_data = photo_bytes("tiny_1x1.png");
                                      return m;
                                    }()}),
       "invalid image change"},
      {"image with a poster removal", media("/", {[] {
                                              // Clearing a poster is refused on an image just as
                                              // adding one is.
                                              MediaEdit m = image_edit();
                                              m.clear_poster = true;
                                              return m;
                                            }()}),
       "invalid image change"},
      {"video with alternative text", media("/", {[] {
                                              // Alternative text is for images, so a video
                                              // carrying it is refused.
                                              MediaEdit m = video_edit();
                                              m.alt = "x";
                                              return m;
                                            }()}),
       "invalid video change"},
      {"video with a poster file and a poster removal", media("/", {[] {
                                                                // Sending a poster and clearing it in one change
                                                                // conflict, so the video change is refused.
                                                                MediaEdit m = video_edit();
                                                                m.poster_data =
                                                                    photo_bytes("tiny_1x1.png");
                                                                m.clear_poster = true;
                                                                return m;
                                                              }()}),
       "invalid video change"},
      {"image that is not a JPEG or PNG", media("/", {image_edit(photo_bytes("refused.gif"))}),
       "choose a JPEG or PNG photo", true},
      {"video that is not H.264", media("/", {[] {
                                          // A real MP4 with the wrong codec, so the check looks at
                                          // the codec and not only the container.
                                          MediaEdit m = video_edit();
                                          m.data = video_bytes("hevc_hvc1_aac_faststart.mp4");
                                          return m;
                                        }()}),
       "use H.264 video in MP4, not HEVC or other codecs", true},
      {"media folder holding a folder",
       media("/", {image_edit(photo_bytes("grayscale_300x200.jpg"))}), "invalid media file", false,
       [](Fixture& f) { std::filesystem::create_directories(f.root() + "/plim/media/sub"); }},
      {"media folder holding a hard link",
       media("/", {image_edit(photo_bytes("grayscale_300x200.jpg"))}),
       "hard-linked media files are unsupported", false,
       [](Fixture& f) {
         // Two names for one file inside the media folder; the save refuses to go ahead with such
         // a folder at all.
         f.write("plim/media/extra.bin", "x");
         std::filesystem::create_hard_link(f.root() + "/plim/media/extra.bin",
                                           f.root() + "/plim/media/extra2.bin");
       }},
  };
}

// Every case gets a fresh fixture, so no case sees another's files or publishes.
TEST(SaveErrors, RefuseAndChangeNothing) {
  for (const Case& c : cases()) {
    // ASSERT_FALSE ends the whole test, so the first case that saves stops the remaining cases;
    // the trace names it.
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.prepare) c.prepare(f);
    // Taken after prepare and before the Update is built, so only the save itself can change the
    // files.
    const std::string before = f.files();
    Update u = c.update(f);
    auto st = f.store().save(u);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.want);
    // Keeps the error's type matched to owner_fixable, not only its text.
    EXPECT_EQ(as_media_validation_error(st.error()) != nullptr, c.owner_fixable);
    EXPECT_EQ(f.files(), before);
    // Nothing may be published for a refused save, even when no file changed.
    EXPECT_TRUE(f.published.empty());
  }
}

// A second Store whose admin list differs from the fixture's refuses both reads and saves with the
// same message.
TEST(SaveErrors, AdminAccessChangedRefusesReadsAndSaves) {
  Fixture f;
  StoreOptions o = f.options();
  o.emails = {"someone@example.com"};
  Store other(o);
  // Refused at read time, before any form could be opened.
  auto doc = other.read();
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), "admin access changed; restart dev");
  Update u;
  u.page = f.page("/");
  auto st = other.save(u);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "admin access changed; restart dev");
}

// The pending marker alone blocks reads, as it blocks the save in the cases above.
TEST(SaveErrors, RecoveryPendingRefusesReads) {
  Fixture f;
  f.write("plim/runtime/.snips-pending.json", "{}");
  auto doc = f.store().read();
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message(), "content recovery is pending");
}

// A template edit changes the editing version, so a form opened before it cannot save.
TEST(SaveErrors, TemplateEditAfterOpeningRefusesTheSave) {
  // The version is taken here, when the form is read, before the template changes.
  Fixture f;
  PageEdit e = f.page("/");
  e.changes = std::vector<ContentEdit>{{kHeadline, "New"}};
  // The edited template is /about's, not the saved page's, yet the editing version still changes
  // and the save of "/" is refused.
  f.write("site/about.html", f.read("site/about.html") + "<p>More</p>\n");
  const std::string before = f.files();
  auto st = f.save_page(e);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "content changed since opening this form");
  EXPECT_EQ(f.files(), before);
}

// Content that no longer fits the templates is refused by the validating load.
TEST(SaveErrors, ValidatingLoadFailureWritesNothing) {
  Fixture f;
  Update u;
  u.version = f.version();
  // Before the save a snip's content is checked against every template that shows it, so a second
  // page can refuse what the first accepts.
  u.id = kNote;  // shown inside <p> on /about, where block content cannot fit
  u.content = "<p>Block</p>";
  const std::string before = f.files();
  auto st = f.store().save(u);
  ASSERT_FALSE(st);
  // Only a substring is matched, as the message adds detail about where the block content was
  // found.
  EXPECT_NE(st.error().message().find("contains block content"), std::string::npos)
      << st.error().message();
  EXPECT_EQ(f.files(), before);
  EXPECT_TRUE(f.published.empty());
}

}  // namespace
}  // namespace plim::editstore::testing
