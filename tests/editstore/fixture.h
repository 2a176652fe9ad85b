// A small site for the edit store's tests: a layout with shared snips, a home page with text,
// an image and a video snip, an about page with a hidden region, a team page with a
// collection, and a theme; plus a local store over it that records what it publishes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editstore/store.h"
#include "photo/process.h"
#include "site/content.h"
#include "site/load.h"
#include "site/snip_queries.h"
#include "snips/store.h"
#include "support/read_file.h"
#include "support/site_folder.h"
#include "video/mp4.h"
#include "video/reader.h"

namespace plim::editstore::testing {

using plim::testing::Files;
using plim::testing::read_file;
using plim::testing::SiteFolder;

// PLIM_SHARED_DIR is a string-literal macro joined to "/testdata". Photos are read from its
// photos/generated folder and videos from its mp4 folder, by file name only.
inline const std::string kShared = PLIM_SHARED_DIR "/testdata";
inline std::string photo_bytes(const std::string& name) {
  return read_file(kShared + "/photos/generated/" + name);
}
inline std::string video_bytes(const std::string& name) {
  return read_file(kShared + "/mp4/" + name);
}

// Matches the one admin email in the fixture's .plim.config.json, and is the only email the store
// options allow.
inline constexpr const char* kOwner = "owner@example.com";
// Written as site/css/theme.css. Theme saves in the tests change --brand-1 and expect --white and
// the layout of the file to stay byte for byte.
inline constexpr const char* kTheme = ":root {\n  --brand-1: #1f5c4a;\n  --white: #fff;\n}\n";

// Snip IDs of the fixture.
inline constexpr const char* kTagline = "Tagline001";   // shared, inline (p in the layout)
inline constexpr const char* kFooter = "Footer0001";    // shared, block (footer in the layout)
inline constexpr const char* kNote = "Note000001";      // shared: block on "/", inline on "/about"
inline constexpr const char* kHeadline = "Headline01";  // "/", inline (h1)
inline constexpr const char* kIntro = "Intro00001";     // "/", block (div)
inline constexpr const char* kImage = "Image00001";     // "/", image
inline constexpr const char* kVideo = "Video00001";     // "/", video
inline constexpr const char* kAbout = "About00001";     // "/about", block (section)
inline constexpr const char* kNavLabel = "Navlabel01";  // "/about", inside nav: not editable
// Key of a photo in the store's Media library. Bob's "photo" field refers to it by this ID.
inline constexpr const char* kLibraryPhoto = "Pa00000001";
// IDs of the two items of the "team" collection on "/team". Ann comes first and Bob second.
inline constexpr const char* kAnn = "Item000001";
inline constexpr const char* kBob = "Item000002";

// Note000001 is reached through two partials. index.html renders the div one and about.html the p
// one, so the same shared snip is a block region on one page and an inline region on the other.
// team.html shows only name, bio and photo, so Ann's "legacy" field is stored but never rendered.
inline Files fixture_files() {
  return {
      {".plim.config.json",
       R"({"app": {"site_name": "Test"}, "admin": {"emails": ["owner@example.com"]}})"},
      {"site/main.layout.html",
       "<!doctype html><html><head><title>{page.title}</title></head><body>"
       "<header><p>{snip Tagline001}</p></header>{slot}<footer>{snip Footer0001}</footer>"
       "</body></html>\n"},
      {"site/_note_block.html", "<div>{snip Note000001}</div>"},
      {"site/_note_inline.html", "<p>{snip Note000001}</p>"},
      {"site/index.html",
       "<h1>{snip Headline01}</h1>\n<div>{snip Intro00001}</div>\n{render note_block}\n"
       "<img src=\"{snip Image00001.src}\" alt=\"{snip Image00001.alt}\">\n"
       "<video src=\"{snip Video00001.src}\" poster=\"{snip Video00001.poster}\" "
       "controls></video>\n"},
      {"site/about.html",
       "{render note_inline}\n<section>{snip About00001}</section>\n"
       "<nav><span>{snip Navlabel01}</span></nav>\n"},
      {"site/team.html",
       "<h1>Team</h1>\n{#multisnip team}\n<article><h2>{snip.name}</h2><div>{snip.bio}</div>"
       "<img src=\"{snip.photo.src}\" alt=\"{snip.photo.alt}\" data-snip-photo=\"photo\" "
       "data-photo-id=\"{snip.photo.id}\"></article>\n{/multisnip}\n"},
      {"site/css/theme.css", kTheme},
  };
}

// Sets only Content. Type and the media pointers keep their defaults, which makes this a plain
// text entry.
inline snips::Entry text(const std::string& content) {
  snips::Entry e;
  e.Content = content;
  return e;
}

// Writes a processed photo into the media folder and returns its record.
inline std::shared_ptr<const photo::Photo> stored_photo(const std::string& root,
                                                        const std::string& file,
                                                        const std::string& name,
                                                        const std::string& alt) {
  // Process gives both the photo record (including the File name it chose) and the bytes to store.
  // The record is returned and the bytes are written under that name.
  auto p = photo::Process(photo_bytes(file), name, alt);
  EXPECT_TRUE(p) << p.error().message();
  // The media folder must exist before the ofstream opens a file in it, because the stream does
  // not create directories.
  std::filesystem::create_directories(root + "/plim/media");
  std::ofstream(root + "/plim/media/" + p->photo.File, std::ios::binary) << p->bytes;
  return std::make_shared<const photo::Photo>(p->photo);
}

// Copies a test MP4 into the media folder and returns its record.
inline std::shared_ptr<const video::Video> stored_video(const std::string& root,
                                                        const std::string& file,
                                                        const std::string& name) {
  std::string bytes = video_bytes(file);
  video::BytesReader reader(bytes);
  // Inspect reads the MP4 through the reader and the total size. The file name it reports decides
  // where the copy is written.
  auto facts = video::Inspect(reader, static_cast<int64_t>(bytes.size()));
  EXPECT_TRUE(facts) << facts.error().message();
  std::filesystem::create_directories(root + "/plim/media");
  std::ofstream(root + "/plim/media/" + facts->File, std::ios::binary) << bytes;
  video::Video v;
  // Copies only the Metadata base part of the inspected facts into the Video record. The display
  // name is set separately.
  static_cast<video::Metadata&>(v) = *facts;
  v.Name = name;
  return std::make_shared<const video::Video>(v);
}

// The photo and video files are written under root before the content refers to them, so the store
// later finds every media file it names. Ann's empty "photo" and her extra "legacy" field are kept
// for the collection tests.
inline snips::Store fixture_content(const std::string& root) {
  snips::Store s = snips::empty_store();
  s.Media[kLibraryPhoto] = stored_photo(root, "tiny_1x1.png", "Bob", "Bob smiling");
  s.Shared.Snips = snips::Entries{
      {kTagline, text("Fresh bread")}, {kFooter, text("<p>Foot</p>")}, {kNote, text("Note")}};
  snips::Entry image;
  image.Type = "image";
  image.Image = stored_photo(root, "tiny_1x1.jpg", "Shop", "Our shop");
  snips::Entry video;
  video.Type = "video";
  video.Video = stored_video(root, "h264_baseline_aac_faststart.mp4", "Intro");
  snips::Page& home = s.page("/");
  home.Title = "Home";
  home.Snips = snips::Entries{{kHeadline, text("Welcome")},
                              {kIntro, text("<p>Intro</p>")},
                              {kImage, image},
                              {kVideo, video}};
  s.page("/about").Snips =
      snips::Entries{{kAbout, text("<p>About</p>")}, {kNavLabel, text("Menu")}};
  snips::Page& team = s.page("/team");
  team.Multis["team"] = std::vector<snips::MultiItem>{
      {kAnn, {{"name", "Ann"}, {"bio", "<p>Bakes</p>"}, {"photo", ""}, {"legacy", "kept"}}},
      {kBob, {{"name", "Bob"}, {"bio", "<p>Sells</p>"}, {"photo", kLibraryPhoto}}},
  };
  return s;
}

// The fixture site with a local store over it.
class Fixture {
 public:
  // folder_ is declared before store_, so the site files exist before save_content writes
  // plim/snips.json. The Store is built only after that, so its first read already sees the
  // fixture content.
  Fixture() : folder_(fixture_files()) {
    auto st = site::save_content(folder_.root(), fixture_content(folder_.root()));
    EXPECT_TRUE(st) << st.error().message();
    store_ = std::make_unique<Store>(options());
  }

  // The publish callback appends each project the store publishes to `published`, so tests can
  // count publishes and inspect them. It captures this, so the Fixture must outlive any Store made
  // from these options.
  [[nodiscard]] StoreOptions options() {
    StoreOptions o;
    o.root = folder_.root();
    o.emails = {kOwner};
    o.publish = [this](std::shared_ptr<const site::Project> p) { published.push_back(p); };
    return o;
  }

  [[nodiscard]] const std::string& root() const { return folder_.root(); }
  Store& store() { return *store_; }
  [[nodiscard]] std::string read(const std::string& rel) const {
    return read_file(root() + "/" + rel);
  }
  // Writes into the site root through the temporary folder's "my-site/" path. Tests rely on
  // read(rel) returning what write(rel, ...) stored.
  void write(const std::string& rel, const std::string& text) const {
    folder_.tmp().write("my-site/" + rel, text);
  }
  // The content file and theme as they are on disk.
  [[nodiscard]] std::string files() const {
    // A snapshot of the content file and the theme, joined by a separator. Tests compare snapshots
    // taken before and after a refused save to prove that neither file changed.
    return read("plim/snips.json") + "\n--theme--\n" + read("site/css/theme.css");
  }
  [[nodiscard]] snips::Store content() const {
    // Decodes the file on disk rather than asking the store. If decoding fails it records the
    // failure and returns an empty store.
    auto d = snips::Decode(read("plim/snips.json"));
    EXPECT_TRUE(d) << d.error().message();
    return d ? std::move(d->store) : snips::empty_store();
  }
  // The version comes from the store's own read. It is "" when that read fails, which no save will
  // accept as current.
  std::string version() {
    auto doc = store_->read();
    EXPECT_TRUE(doc) << doc.error().message();
    return doc ? doc->version : "";
  }
  // A page save of `route` at the current version.
  PageEdit page(const std::string& route) {
    // Copies the page's current title and description, so a save built from this changes only what
    // the test adds. It starts with an empty list of changes.
    PageEdit e;
    e.version = version();
    e.route = route;
    auto c = content();
    const snips::Page& p = c.page(route);
    e.title = p.Title;
    e.description = p.Description;
    e.changes = std::vector<ContentEdit>{};
    return e;
  }
  // Sends an Update that carries only the page edit.
  Status save_page(PageEdit edit) {
    Update u;
    u.page = std::move(edit);
    return store_->save(u);
  }

  // Every project passed to the publish callback, in the order the store published them.
  std::vector<std::shared_ptr<const site::Project>> published;

 private:
  SiteFolder folder_;
  std::unique_ptr<Store> store_;
};

// The stored entry of a snip (shared first).
inline snips::Entry entry(const snips::Store& s, const std::string& id) {
  // Looks in the shared record first, so a shared ID is found there even if a page also lists it.
  // Pages are then searched in map order. A missing ID fails the test and returns a default entry.
  if (s.Shared.Snips && s.Shared.Snips->contains(id)) return s.Shared.Snips->at(id);
  for (const auto& [route, page] : s.Pages) {
    if (page && page->Snips && page->Snips->contains(id)) return page->Snips->at(id);
  }
  ADD_FAILURE() << "no snip " << id;
  return {};
}

}  // namespace plim::editstore::testing
