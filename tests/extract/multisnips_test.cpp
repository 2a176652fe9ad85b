/*
 * Tests how repeating "multisnip" cards are defined, extracted from seed markup and rendered.
 * sitescan::card_definition is checked against a table of accepted and rejected card templates.
 * extract::extract_multisnips and extract_multi_photos rewrite seed elements carrying
 * multisnip/snip attributes into one {#multisnip} loop, and put the items in a snips::Store page
 * entry with their IDs added to a shared used set. Later tests write the extracted page and the
 * store bytes into a site folder, load it, and render it for visitors and owners, checking field
 * escaping, the placeholder portrait and the owner edit markers.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/encoding.h"
#include "extract/multisnips.h"
#include "site/load.h"
#include "site/multisnips.h"
#include "site/render.h"
#include "snips/store.h"
#include "support/read_file.h"
#include "support/site_folder.h"
#include "support/temp_dir.h"

namespace plim::site {
namespace {

using plim::testing::Files;
using plim::testing::read_file;
using plim::testing::SiteFolder;
using plim::testing::TempDir;

using Fields = std::map<std::string, bool>;

// Bound photo img tag without its closing ">", so cases can append more attributes or a bare ">"
// after it.
const std::string kPhoto =
    R"(<img data-snip-photo="photo" data-photo-id="{snip.photo.id}" src="{snip.photo.src}" alt="{snip.photo.alt}")";

// Each case gives a card template and either the expected field and photo maps or the exact error
// text. In the accepted cases the field bool is true for fields wrapped in div and section and
// false for h3, p and span. The photo field appears with false in fields and true in photos.
// Rejections cover the root element, the 1–30 field count, wrappers, attributes, duplicates and
// photo attribute sets.
TEST(MultisnipDefinition, Table) {
  struct Case {
    std::string card;
    Fields fields;
    Fields photos;
    std::string err;
  } cases[] = {
      {"\n<li class=\"q\"><h3>{snip.q}</h3><p> {snip.a}\n</p></li>\n",
       {{"a", false}, {"q", false}},
       {},
       ""},
      {"<article><div>{snip.bio}</div><section>{snip.s}</section><span>{snip.t}</span></article>",
       {{"bio", true}, {"s", true}, {"t", false}},
       {},
       ""},
      {"<li>" + kPhoto + " width=\"{snip.photo.width}\"><p>{snip.n}</p></li>",
       {{"n", false}, {"photo", false}},
       {{"photo", true}},
       ""},
      // Cards need one root element and 1 to 30 fields, not only photos.
      {"x<p>{snip.a}</p>", {}, {}, "multisnip requires one root element"},
      {"<!--c--><p>{snip.a}</p>", {}, {}, "multisnip requires one root element"},
      {"<p>{snip.a}</p><p>{snip.b}</p>",
       {},
       {},
       "multisnip needs one root element and 1\u201330 named fields"},
      {"<div><p>x</p></div>",
       {},
       {},
       "multisnip needs one root element and 1\u201330 named fields"},
      {"<div>" + kPhoto + "></div>",
       {},
       {},
       "multisnip needs one root element and 1\u201330 named fields"},
      // Text fields.
      {"<div><a href=\"/\"><span>{snip.a}</span></a></div>",
       {},
       {},
       "multisnip fields cannot edit <a>"},
      {"<div><nav><a><p>{snip.a}</p></a></nav></div>", {}, {}, "multisnip fields cannot edit <a>"},
      {"<div><script>{snip.a}</script><p>{snip.b}</p></div>",
       {},
       {},
       "multisnip fields cannot edit <script>"},
      {"<div><p>Hi {snip.a}</p></div>",
       {},
       {},
       "multisnip fields must fill a complete text element"},
      {"<div><p>{snip.a}<b>x</b></p></div>",
       {},
       {},
       "multisnip fields must fill a complete text element"},
      {"<div><p>{snip.A}</p></div>", {}, {}, "multisnip fields must fill a complete text element"},
      {"<div><p>{snip.a.src}</p></div>",
       {},
       {},
       "multisnip fields must fill a complete text element"},
      {"<div><p>{ snip.a }</p></div>",
       {},
       {},
       "multisnip fields must fill a complete text element"},
      {"<div><em>{snip.a}</em></div>", {}, {}, "unsupported multisnip field wrapper em"},
      {"<div><p>{snip.a}</p><h2>{snip.a}</h2></div>", {}, {}, "duplicate multisnip field a"},
      // Directives in attributes.
      {"<div class=\"{snip.a}\"><p>{snip.b}</p></div>",
       {},
       {},
       "multisnip fields cannot appear in attributes"},
      {"<div class=\"a\" class=\"{snip.a}\"><p>{snip.b}</p></div>",
       {},
       {},
       "multisnip fields cannot appear in attributes"},
      {"<div>" + kPhoto + " title=\"{snip.photo.alt}\"><p>{snip.b}</p></div>",
       {},
       {},
       "multisnip fields cannot appear in attributes"},
      {"<div>" + kPhoto + " width=\"{snip.other.width}\"><p>{snip.b}</p></div>",
       {},
       {},
       "multisnip fields cannot appear in attributes"},
      // Photo fields.
      {"<div><a href=\"/\">" + kPhoto + "></a><p>{snip.b}</p></div>",
       {},
       {},
       "photo field cannot appear inside <a>"},
      {"<div>" + kPhoto + ">" + kPhoto + "><p>{snip.b}</p></div>",
       {},
       {},
       "duplicate multisnip field"},
      {"<div>" + kPhoto + "><p>{snip.photo}</p></div>", {}, {}, "duplicate multisnip field photo"},
      {"<div>" + kPhoto + " class=\"a\" class=\"b\"><p>{snip.b}</p></div>",
       {},
       {},
       "duplicate photo attribute"},
      {R"(<div><img src="{snip.photo.src}" alt="{snip.photo.alt}" data-snip-photo="photo"><p>{snip.b}</p></div>)",
       {},
       {},
       "photo field requires matching alt, data-snip-photo and data-photo-id attributes"},
      {R"(<div><img data-snip-photo="x" data-photo-id="{snip.photo.id}" src="{snip.photo.src}" alt="{snip.photo.alt}"><p>{snip.b}</p></div>)",
       {},
       {},
       "photo field requires matching alt, data-snip-photo and data-photo-id attributes"},
  };
  // An empty err means the card must be accepted; otherwise it must fail with exactly that
  // message, and the map checks are skipped.
  for (const auto& c : cases) {
    auto def = sitescan::card_definition(c.card);
    if (!c.err.empty()) {
      ASSERT_FALSE(def) << c.card;
      EXPECT_EQ(def.error().message(), c.err) << c.card;
      continue;
    }
    ASSERT_TRUE(def) << c.card << ": " << def.error().message();
    EXPECT_EQ(def->fields, c.fields) << c.card;
    EXPECT_EQ(def->photos, c.photos) << c.card;
  }
}

// f0..f29 makes exactly 30 fields and is accepted; adding f30 makes 31, which gives the same
// message as a card with no fields.
TEST(MultisnipDefinition, ThirtyFieldsAtMost) {
  std::string card = "<ul>";
  for (int i = 0; i < 30; ++i) card += "<li>{snip.f" + std::to_string(i) + "}</li>";
  EXPECT_TRUE(sitescan::card_definition(card + "</ul>"));
  auto def = sitescan::card_definition(card + "<li>{snip.f30}</li></ul>");
  ASSERT_FALSE(def);
  EXPECT_EQ(def.error().message(), "multisnip needs one root element and 1\u201330 named fields");
}

// The placeholder is a base64 data URL, so the payload after the prefix is decoded and compared
// byte for byte; any change to the portrait markup must be made here too.
TEST(MultisnipPlaceholder, IsTheSvgPortrait) {
  const std::string& url = placeholder_photo();
  const std::string prefix = "data:image/svg+xml;base64,";
  ASSERT_TRUE(url.starts_with(prefix));
  auto svg = base64_decode(url.substr(prefix.size()));
  ASSERT_TRUE(svg);
  EXPECT_EQ(*svg,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 160 160\"><defs><clipPath "
            "id=\"portrait\">"
            "<circle cx=\"80\" cy=\"80\" r=\"80\"/></clipPath></defs><circle cx=\"80\" cy=\"80\" "
            "r=\"80\" "
            "fill=\"#e2e8f0\"/><circle cx=\"80\" cy=\"59\" r=\"27\" fill=\"#94a3b8\"/><path "
            "d=\"M24 170v-19c0-37 "
            "23-61 56-61s56 24 56 61v19Z\" fill=\"#94a3b8\" clip-path=\"url(#portrait)\"/></svg>");
}

// Builds a shared immutable library record with the given stored file name and pixel size, for
// seeding store.Media with a known key.
std::shared_ptr<const photo::Photo> photo_record(std::string file, int w, int h) {
  return std::make_shared<const photo::Photo>(
      photo::Photo{std::move(file), "p.jpg", "A person", w, h});
}

// The photo rewrite of seed cards, for photos that need no import.
TEST(MultiPhotos, Table) {
  // extract_multi_photos needs a Root even though none of these cases imports a file.
  TempDir dir;
  auto root = fsafe::Root::open(dir.path());
  ASSERT_TRUE(root);
  // bound is the attribute run appended to each rewritten photo img, beginning with a space.
  const std::string bound =
      R"( data-snip-photo="photo" data-photo-id="{snip.photo.id}" src="{snip.photo.src}" alt="{snip.photo.alt}")";
  // keys maps each photo field to its library key, which is empty when the seed has no library
  // photo. In the first case, snip, src and alt are dropped, class and width are kept, and bound
  // goes before ">". In the second, the old data-photo-id is dropped and "/>" stays, giving a
  // double space after "<img". In the third, the media reference resolves to the key held by the
  // store and the seed alt is discarded. In the fourth, bare snip, plain img and img inside script
  // are left untouched.
  struct Case {
    std::string body, out;
    std::map<std::string, std::string> keys;
    std::string err;
  } cases[] = {
      {R"(<img class="round" snip="photo" src="" alt="" width="480"><p snip="n">x</p>)",
       R"(<img class="round" width="480")" + bound + R"(><p snip="n">x</p>)",
       {{"photo", ""}},
       ""},
      {R"(<img snip="photo" data-photo-id="old" />)", "<img " + bound + "/>", {{"photo", ""}}, ""},
      {R"(<img snip="photo" src="{media.Kx3Jr8nQ2w.src}" alt="ignored">)",
       "<img" + bound + ">",
       {{"photo", "Kx3Jr8nQ2w"}},
       ""},
      {R"(<img snip src="/a.jpg"><img src="/b.jpg"><script><img snip="x"></script>)",
       R"(<img snip src="/a.jpg"><img src="/b.jpg"><script><img snip="x"></script>)",
       {},
       ""},
      {R"(<img snip="photo" src="{media.Zz3Jr8nQ2w.src}">)", "", {}, "unknown photo in seed"},
      {R"(<img snip="photo" class="a" class="b">)", "", {}, "duplicate image attribute"},
      {R"(<img snip="Photo">)", "", {}, "photo fields need a short name"},
      {R"(<img snip="photo"><img snip="photo">)", "", {}, "duplicate photo field"},
  };
  // Each case gets a fresh store holding one known key and an empty used set. A Media size still
  // at 1 after success shows that these seeds add no library record.
  for (const auto& c : cases) {
    snips::Store store = snips::empty_store();
    store.Media["Kx3Jr8nQ2w"] = photo_record(std::string(64, 'a') + ".jpg", 480, 320);
    std::set<std::string> used;
    auto got = extract::extract_multi_photos(*root, c.body, store, used);
    if (!c.err.empty()) {
      ASSERT_FALSE(got) << c.body;
      EXPECT_EQ(got.error().message(), c.err) << c.body;
      continue;
    }
    ASSERT_TRUE(got) << c.body << ": " << got.error().message();
    EXPECT_EQ(got->body, c.out);
    EXPECT_EQ(got->keys, c.keys) << c.body;
    EXPECT_EQ(store.Media.size(), 1U);
  }
}

// Seed card extraction on a site folder's template, into `store`.
class Extraction : public ::testing::Test {
 protected:
  // ASSERT_TRUE inside SetUp only aborts SetUp itself; gtest then skips the test body because of
  // the fatal failure.
  void SetUp() override {
    auto root = fsafe::Root::open(site_.root());
    ASSERT_TRUE(root);
    root_ = std::move(*root);
  }
  // Every call shares store_ and used_, so repeated runs within one test build on earlier results.
  // The default file team.html lands in route /team.
  Result<std::string> run(std::string_view text, std::string_view file = "team.html") {
    return extract::extract_multisnips(root_, file, text, store_, used_);
  }
  // Multis entries are optional-like (emplace creates them); at throws for an unknown name, and
  // the entry must hold a list before it is dereferenced.
  const std::vector<snips::MultiItem>& list(const std::string& route, const std::string& name) {
    return *store_.page(route).Multis.at(name);
  }

  // site_ is built before SetUp runs, so root_ can open site_.root() there.
  SiteFolder site_{Files{}};
  fsafe::Root root_;
  snips::Store store_ = snips::empty_store();
  std::set<std::string> used_;
};

// Three adjacent seeds in help/faq.html, which maps to route /help/faq. The first seed's place
// takes the whole loop, with field content replaced by {snip.q} and {snip.a}. The later seeds
// vanish and leave only the whitespace between them, so "\n  \n  \n" remains.
TEST_F(Extraction, AdjacentSeedsBecomeOneLoopAndItemsInOrder) {
  const std::string text =
      "<ul>\n  <li multisnip=\"faq\"><h3 snip=\"q\">Q1</h3><p snip=\"a\">A "
      "<strong>1</strong></p></li>\n"
      "  <li multisnip=\"faq\"><h3 snip=\"q\">Q2</h3><p snip=\"a\">A2</p></li>\n"
      "  <li multisnip=\"faq\"><h3 snip=\"q\">Q3</h3><p snip=\"a\">A3</p></li>\n</ul>";
  auto out = run(text, "help/faq.html");
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out,
            "<ul>\n  {#multisnip faq}\n<li><h3>{snip.q}</h3><p>{snip.a}</p></li>\n{/multisnip}\n  "
            "\n  \n</ul>");
  // Items keep seed order; each ID must be valid, distinct and recorded in used_.
  const auto& items = list("/help/faq", "faq");
  ASSERT_EQ(items.size(), 3U);
  std::set<std::string> ids;
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_TRUE(snips::valid_snip_id(items[i].ID));
    EXPECT_TRUE(used_.contains(items[i].ID));
    ids.insert(items[i].ID);
    EXPECT_EQ(items[i].Fields.at("q"), "Q" + std::to_string(i + 1));
  }
  EXPECT_EQ(ids.size(), 3U);
  // Inline markup inside a field is kept as the field's value.
  EXPECT_EQ(items[0].Fields.at("a"), "A <strong>1</strong>");

  // The output has no multisnip attributes left, so extracting it again must change neither the
  // text nor the serialized store.
  std::string before = store_.Bytes();
  auto again = run(*out, "help/faq.html");
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, *out);
  EXPECT_EQ(store_.Bytes(), before);
}

TEST_F(Extraction, Errors) {
  struct Case {
    std::string text, err;
  } cases[] = {
      {R"(<div multisnip="t"><p snip="a">1</p></div><p>x</p><div multisnip="t"><p snip="a">2</p></div>)",
       "team.html: seed cards for one multisnip must be adjacent"},
      {R"(<div multisnip="t"><p snip="a">1</p></div><div multisnip="u"><p snip="a">1</p></div><div multisnip="t"><p snip="a">2</p></div>)",
       "team.html: seed cards for one multisnip must be adjacent"},
      {R"(<div multisnip="t"><p snip="a">1</p></div> <div class="x" multisnip="t"><p snip="a">2</p></div>)",
       "team.html: multisnip seed cards must use identical markup outside their fields"},
      {R"(<div multisnip="t"><p snip="bio"><ul><li>y</li></ul></p></div>)",
       "this multisnip field accepts inline formatting only"},
      {R"(<div multisnip="t"><img snip="photo" src=""></div>)",
       "multisnip needs one root element and 1\u201330 named fields"},
      {R"(<div multisnip="t"><p snip>x</p></div>)",
       "multisnip fields need a name, such as snip=\"name\""},
      {R"(<div multisnip="t"><p snip="x y">x</p></div>)",
       "multisnip fields need a name, such as snip=\"name\""},
      {R"(<div multisnip="t"><img snip="a" src=""><p snip="a">x</p></div>)",
       "duplicate multisnip field"},
      {R"(<div multisnip="t"><p>{snip a7Km2pQ9xB}</p><p snip="x">y</p></div>)",
       "multisnip seeds cannot contain existing snip references"},
      {R"(<div multisnip="t"><a href="/"><span snip="x">y</span></a></div>)",
       "multisnip fields cannot edit <a>"},
      {"<p>x</p>\n\n<div multisnip=\"t\">\n<p snip=\"a\"><b snip=\"b\">x</b></p></div>",
       "team.html:4: nested snip regions are not allowed"},
  };
  // Assigning a copy of a new empty store clears the pages and media left by the previous case.
  for (const auto& c : cases) {
    snips::Store fresh = snips::empty_store();
    store_ = fresh;
    auto out = run(c.text);
    ASSERT_FALSE(out) << c.text;
    EXPECT_EQ(out.error().message(), c.err) << c.text;
  }
}

// Removing an attribute written without white space after it keeps the next one apart.
TEST_F(Extraction, UnseparatedAttributes) {
  // Removing multisnip and snip, which are followed directly by class, must still leave a space
  // before class, as in <div class="x">.
  auto out = run(
      R"(<div multisnip="t"class="x"><img snip="photo"class="p"><p snip="a"class="y">1</p></div>)");
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, "{#multisnip t}\n<div class=\"x\"><img class=\"p\"" +
                      std::string(R"( data-snip-photo="photo" data-photo-id="{snip.photo.id}")"
                                  R"( src="{snip.photo.src}" alt="{snip.photo.alt}">)") +
                      "<p class=\"y\">{snip.a}</p></div>\n{/multisnip}");
}

// /team already holds an empty list t and a list u with one item. Extraction still rewrites both
// seeds into loops, but it adds no items and reserves no IDs, so an existing list, even an empty
// one, wins over the seed content.
TEST_F(Extraction, PagesWithAListGetNoSeedItems) {
  const std::string seeds =
      R"(<div multisnip="t"><p snip="a">1</p></div><div multisnip="t"><p snip="a">2</p></div>)";
  store_.page("/team").Multis["t"].emplace();
  store_.page("/team").Multis["u"].emplace(
      std::vector<snips::MultiItem>{{"kept000001", {{"a", "old"}}}});
  auto out = run(seeds + R"(<div multisnip="u"><p snip="a">new</p></div>)");
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out,
            "{#multisnip t}\n<div><p>{snip.a}</p></div>\n{/multisnip}{#multisnip "
            "u}\n<div><p>{snip.a}</p></div>\n{/multisnip}");
  EXPECT_TRUE(list("/team", "t").empty());
  ASSERT_EQ(list("/team", "u").size(), 1U);
  EXPECT_EQ(list("/team", "u")[0].ID, "kept000001");
  EXPECT_TRUE(used_.empty());
}

// The first seed's src names a key the store holds, so its photo field stores that key; the second
// has an empty src and stores "". Both collapse to one template because the photo attributes are
// rewritten identically.
TEST_F(Extraction, PhotoFieldsStoreLibraryKeys) {
  store_.Media["Kx3Jr8nQ2w"] = photo_record(std::string(64, 'a') + ".jpg", 480, 320);
  auto out = run(
      R"(<div multisnip="t"><img snip="photo" src="{media.Kx3Jr8nQ2w.src}"><p snip="n">A</p></div>)"
      R"(<div multisnip="t"><img snip="photo" src=""><p snip="n">B</p></div>)");
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, "{#multisnip t}\n<div><img" +
                      std::string(R"( data-snip-photo="photo" data-photo-id="{snip.photo.id}")"
                                  R"( src="{snip.photo.src}" alt="{snip.photo.alt}">)") +
                      "<p>{snip.n}</p></div>\n{/multisnip}");
  const auto& items = list("/team", "t");
  ASSERT_EQ(items.size(), 2U);
  EXPECT_EQ(items[0].Fields,
            (std::map<std::string, std::string>{{"n", "A"}, {"photo", "Kx3Jr8nQ2w"}}));
  EXPECT_EQ(items[1].Fields, (std::map<std::string, std::string>{{"n", "B"}, {"photo", ""}}));
}

// Seed photos are imported into the library once, and the loaded site serves and renders them.
TEST_F(Extraction, SeedPhotosAreImported) {
  // Two identical seeds point at one local JPEG. The import yields a single Media record shared by
  // both items, with Alt taken from the seed and the file written under plim/media.
  site_.tmp().write(
      "my-site/site/images/person.jpg",
      read_file(PLIM_SHARED_DIR "/testdata/photos/generated/exif_II_orientation_6.jpg"));
  const std::string seed =
      R"(<article multisnip="team"><img snip="photo" src="/images/person.jpg" alt="Person"><h2 snip="name">N</h2></article>)";
  auto out = run(seed + seed, "team.html");
  ASSERT_TRUE(out) << out.error().message();
  const auto& items = list("/team", "team");
  ASSERT_EQ(items.size(), 2U);
  const std::string key = items[0].Fields.at("photo");
  ASSERT_EQ(store_.Media.size(), 1U);
  EXPECT_EQ(items[1].Fields.at("photo"), key);
  const photo::Photo& photo = *store_.Media.at(key);
  EXPECT_EQ(photo.Alt, "Person");
  EXPECT_TRUE(std::filesystem::exists(site_.root() + "/plim/media/" + photo.File));

  // The extracted page and store are written into the site and loaded. Each rendered card gets the
  // key as data-photo-id, a /media/ path and the stored alt, with one card per loop item between
  // the loop's newlines.
  site_.tmp().write("my-site/.plim.config.json", R"({"app": {"site_name": "Acme"}})");
  site_.tmp().write("my-site/site/team.html", *out);
  site_.tmp().write("my-site/plim/snips.json", store_.Bytes());
  auto p = load(site_.root());
  ASSERT_TRUE(p) << p.error().message();
  auto html = render_page(**p, (*p)->pages.at("/team"), "/team");
  ASSERT_TRUE(html) << html.error().message();
  const std::string card = R"(<article><img data-snip-photo="photo" data-photo-id=")" + key +
                           R"(" src="/media/)" + photo.File +
                           R"(" alt="Person"><h2>N</h2></article>)";
  EXPECT_EQ(*html, "\n" + card + "\n\n" + card + "\n");

  // A query string on the seed path is refused even though the file exists.
  auto bad = run(
      R"(<div multisnip="t"><img snip="photo" src="/images/person.jpg?v=2"><p snip="n">x</p></div>)",
      "other.html");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "photo seed must use a local JPEG/PNG path");
}

// A missing file yields an empty string rather than an error, which is why callers assert that the
// text is non-empty.
std::string read_source(const std::string& rel) {
  std::ifstream in(std::string(PLIM_SOURCE_DIR) + "/" + rel, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The starter's team page: six seed cards with an empty photo become one loop of six items,
// and the extracted site loads and renders them.
TEST_F(Extraction, StarterTeamPage) {
  // The starter page must become exactly one team loop with no multisnip attribute left: six items
  // of four fields each and an empty photo.
  std::string text = read_source("starter/files/site/team.html");
  ASSERT_FALSE(text.empty());
  auto out = run(text);
  ASSERT_TRUE(out) << out.error().message();
  size_t first = out->find("{#multisnip team}");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(out->find("{#multisnip", first + 1), std::string::npos);
  EXPECT_EQ(out->find("multisnip="), std::string::npos);
  const auto& items = list("/team", "team");
  ASSERT_EQ(items.size(), 6U);
  EXPECT_EQ(items[0].Fields.at("name"), "Maya Okafor");
  EXPECT_EQ(items[3].Fields.at("name"), "Tom\u00e1s Garc\u00eda");
  EXPECT_EQ(items[5].Fields.at("title"), "Apprentice");
  for (const auto& item : items) {
    EXPECT_EQ(item.Fields.size(), 4U);
    EXPECT_EQ(item.Fields.at("photo"), "");
  }

  // The page is loaded from a new folder built from the extraction output. Each of the six empty
  // photos renders as the placeholder, which the loop counts by restarting the search one past
  // each hit.
  SiteFolder site(Files{{".plim.config.json", R"({"app": {"site_name": "Acme"}})"},
                        {"site/team.html", *out},
                        {"plim/snips.json", store_.Bytes()}});
  auto p = load(site.root());
  ASSERT_TRUE(p) << p.error().message();
  auto html = render_page(**p, (*p)->pages.at("/team"), "/team");
  ASSERT_TRUE(html) << html.error().message();
  EXPECT_NE(html->find(R"(<h2 class="person__name">Samuel Adeyemi</h2>)"), std::string::npos);
  size_t photos = 0;
  for (size_t at = html->find(placeholder_photo()); at != std::string::npos;
       at = html->find(placeholder_photo(), at + 1)) {
    ++photos;
  }
  EXPECT_EQ(photos, 6U);
}

// A generated loop rendered through a loaded site, for visitors and for owners.
TEST(MultisnipRender, LoadedSite) {
  // The store holds one item named "Maya & Co" with an empty photo. The visitor render escapes the
  // ampersand and gives an img with an empty id and alt and the placeholder src. The "later" loop
  // sits inside {#if app.hidden} and does not appear.
  const std::string card =
      R"(<article><img data-snip-photo="photo" data-photo-id="{snip.photo.id}" src="{snip.photo.src}" alt="{snip.photo.alt}"><h2>{snip.name}</h2></article>)";
  SiteFolder site(Files{
      {".plim.config.json", R"({"app": {"site_name": "Acme"}})"},
      {"site/team.html",
       "<main>{#multisnip team}\n" + card +
           "\n{/multisnip}</main>"
           "{#if app.hidden}<div>{#multisnip later}\n<p>{snip.x}</p>\n{/multisnip}</div>{/if}"},
      {"site/index.html", "<p>Home</p>"},
      {"plim/snips.json",
       R"({"pages": {"/team": {"snips": {}, "multisnips": {"team": [{"id": "aaaaaaaaa1", "fields": {"name": "Maya & Co", "photo": ""}}]}}}, "shared": {"snips": {}}})"},
  });
  auto p = load(site.root());
  ASSERT_TRUE(p) << p.error().message();
  const Page& page = (*p)->pages.at("/team");
  const std::string img = R"(<img data-snip-photo="photo" data-photo-id="" src=")" +
                          placeholder_photo() + R"(" alt="">)";
  auto visitor = render_page(**p, page, "/team");
  ASSERT_TRUE(visitor) << visitor.error().message();
  EXPECT_EQ(*visitor, "<main>\n<article>" + img + "<h2>Maya &amp; Co</h2></article>\n</main>");

  // This owner render wraps the loop in multisnip-start/end comments and adds a template whose
  // prototype item has empty fields. Each field is enclosed in snip-start/end markers named
  // loop/item-id/field.
  auto owner = render_page(**p, page, "/team", nullptr, false, true);
  ASSERT_TRUE(owner) << owner.error().message();
  EXPECT_EQ(*owner,
            "<main><!--multisnip-start:team--><template data-multisnip=\"team\">\n<article>" + img +
                "<h2><!--snip-start:team/prototype/name--><!--snip-end:team/prototype/name--></"
                "h2></article>\n"
                "</template>\n<article>" +
                img +
                "<h2><!--snip-start:team/aaaaaaaaa1/name-->Maya &amp; "
                "Co<!--snip-end:team/aaaaaaaaa1/name--></h2>"
                "</article>\n<!--multisnip-end:team--></main>");

  // multisnip_definitions counts both loops on the page. visible_multisnips leaves out the one
  // under the unrendered {#if}, finds none on the home page and errors for an unknown route.
  auto all = multisnip_definitions(**p, "/team");
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(all->size(), 2U);
  auto visible = visible_multisnips(**p, "/team");
  ASSERT_TRUE(visible) << visible.error().message();
  ASSERT_EQ(visible->size(), 1U);
  EXPECT_EQ(visible->at("team"),
            (sitescan::MultiDefinition{{{"name", false}, {"photo", false}}, {{"photo", true}}}));
  EXPECT_TRUE(visible_multisnips(**p, "/")->empty());
  EXPECT_EQ(visible_multisnips(**p, "/nope").error().message(), "unknown page");
}

// Loading applies the card_definition rules to every loop in a page and prefixes the file name to
// the message.
TEST(MultisnipRender, LoadChecksGeneratedCards) {
  struct Case {
    std::string page, err;
  } cases[] = {
      {"<main>{#multisnip team}\n<p>{snip.a}</p><p>{snip.b}</p>\n{/multisnip}</main>",
       "team.html: multisnip needs one root element and 1\u201330 named fields"},
      {"<main>{#multisnip team}\n<div "
       "class=\"{snip.a}\"><p>{snip.b}</p></div>\n{/multisnip}</main>",
       "team.html: multisnip fields cannot appear in attributes"},
  };
  for (const auto& c : cases) {
    SiteFolder site(Files{{".plim.config.json", R"({"app": {"site_name": "Acme"}})"},
                          {"site/team.html", c.page}});
    auto p = load(site.root());
    ASSERT_FALSE(p) << c.page;
    EXPECT_EQ(p.error().message(), c.err);
  }
}

// Stored field values are cleaned during load, so block markup stored for an h2 field fails the
// whole load.
TEST(MultisnipRender, FieldThatFailsCleaningFailsTheLoad) {
  SiteFolder site(Files{
      {".plim.config.json", R"({"app": {"site_name": "Acme"}})"},
      {"site/team.html",
       "<main>{#multisnip team}\n<article><h2>{snip.name}</h2></article>\n{/multisnip}</main>"},
      {"plim/snips.json",
       R"({"pages": {"/team": {"snips": {}, "multisnips": {"team": [{"id": "aaaaaaaaa1", "fields": {"name": "<p>x</p>"}}]}}}, "shared": {"snips": {}}})"},
  });
  auto p = load(site.root());
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "team.html: this multisnip field accepts inline formatting only");
}

}  // namespace
}  // namespace plim::site
