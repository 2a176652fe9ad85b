/*
 * Tests multisnip cards without a full site load. definition reads a card template into text and
 * photo fields or rejects it, and a card may have at most 30 fields. The tests also check the
 * placeholder portrait, the rewrite of snip photo images in seed cards, and the template functions
 * that render loop rows. The last group fills a Project by hand and calls the registered functions
 * directly by name, passing tmpl values built from JSON.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/encoding.h"
#include "site/load.h"
#include "site/multisnip_render.h"
#include "site/multisnips.h"
#include "site/render.h"
#include "snips/store.h"
#include "support/site_folder.h"
#include "support/temp_dir.h"

namespace plim::site {
namespace {

using plim::testing::Files;
using plim::testing::SiteFolder;
using plim::testing::TempDir;

using Fields = std::map<std::string, bool>;

// Attributes of a correctly bound photo field named photo. Cases append the closing > or extra
// attributes after it.
const std::string kPhoto =
    R"(<img data-snip-photo="photo" data-photo-id="{snip.photo.id}" src="{snip.photo.src}" alt="{snip.photo.alt}")";

// Valid cards map field names to a flag, which in these cases is true for div and section wrappers
// and false for h3, p and span, and list photo fields separately. Spaces inside the braces, as in
// { snip.a }, are accepted; a capital name or a dotted path is not. Invalid cards report the first
// rule they break.
TEST(MultisnipDefinition, Table) {
  struct Case {
    std::string card;
    Fields fields;
    Fields photos;
    std::string err;
  } cases[] = {
      {"\n<li class=\"q\"><h3>{snip.q}</h3><p>{ snip.a }</p></li>\n", {{"a", false}, {"q", false}}, {}, ""},
      {"<article><div>{snip.bio}</div><section>{snip.s}</section><span>{snip.t}</span></article>",
       {{"bio", true}, {"s", true}, {"t", false}}, {}, ""},
      {"<li>" + kPhoto + " width=\"{snip.photo.width}\"><p>{snip.n}</p></li>",
       {{"n", false}, {"photo", false}}, {{"photo", true}}, ""},
      // Cards need one root element and 1 to 30 fields, not only photos.
      {"x<p>{snip.a}</p>", {}, {}, "multisnip requires one root element"},
      {"<!--c--><p>{snip.a}</p>", {}, {}, "multisnip requires one root element"},
      {"<p>{snip.a}</p><p>{snip.b}</p>", {}, {}, "multisnip needs one root element and 1\u201330 named fields"},
      {"<div><p>x</p></div>", {}, {}, "multisnip needs one root element and 1\u201330 named fields"},
      {"<div>" + kPhoto + "></div>", {}, {}, "multisnip needs one root element and 1\u201330 named fields"},
      // Text fields.
      {"<div><a href=\"/\"><span>{snip.a}</span></a></div>", {}, {}, "multisnip fields cannot edit <a>"},
      {"<div><nav><a><p>{snip.a}</p></a></nav></div>", {}, {}, "multisnip fields cannot edit <a>"},
      {"<div><script>{snip.a}</script><p>{snip.b}</p></div>", {}, {}, "multisnip fields cannot edit <script>"},
      {"<div><p>Hi {snip.a}</p></div>", {}, {}, "multisnip fields must fill a complete text element"},
      {"<div><p>{snip.a}<b>x</b></p></div>", {}, {}, "multisnip fields must fill a complete text element"},
      {"<div><p>{snip.A}</p></div>", {}, {}, "multisnip fields must fill a complete text element"},
      {"<div><p>{snip.a.src}</p></div>", {}, {}, "multisnip fields must fill a complete text element"},
      {"<div><em>{snip.a}</em></div>", {}, {}, "unsupported multisnip field wrapper em"},
      {"<div><p>{snip.a}</p><h2>{snip.a}</h2></div>", {}, {}, "duplicate multisnip field a"},
      // Directives in attributes.
      {"<div class=\"{snip.a}\"><p>{snip.b}</p></div>", {}, {}, "multisnip fields cannot appear in attributes"},
      {"<div class=\"a\" class=\"{snip.a}\"><p>{snip.b}</p></div>", {}, {},
       "multisnip fields cannot appear in attributes"},
      {"<div>" + kPhoto + " title=\"{snip.photo.alt}\"><p>{snip.b}</p></div>", {}, {},
       "multisnip fields cannot appear in attributes"},
      {"<div>" + kPhoto + " width=\"{snip.other.width}\"><p>{snip.b}</p></div>", {}, {},
       "multisnip fields cannot appear in attributes"},
      // Photo fields.
      {"<div><a href=\"/\">" + kPhoto + "></a><p>{snip.b}</p></div>", {}, {}, "photo field cannot appear inside <a>"},
      {"<div>" + kPhoto + ">" + kPhoto + "><p>{snip.b}</p></div>", {}, {}, "duplicate multisnip field"},
      {"<div>" + kPhoto + "><p>{snip.photo}</p></div>", {}, {}, "duplicate multisnip field photo"},
      {"<div>" + kPhoto + " class=\"a\" class=\"b\"><p>{snip.b}</p></div>", {}, {}, "duplicate photo attribute"},
      {R"(<div><img src="{snip.photo.src}" alt="{snip.photo.alt}" data-snip-photo="photo"><p>{snip.b}</p></div>)",
       {}, {}, "photo field requires matching alt, data-snip-photo and data-photo-id attributes"},
      {R"(<div><img data-snip-photo="x" data-photo-id="{snip.photo.id}" src="{snip.photo.src}" alt="{snip.photo.alt}"><p>{snip.b}</p></div>)",
       {}, {}, "photo field requires matching alt, data-snip-photo and data-photo-id attributes"},
  };
  // Error cases stop after the message check; valid cases compare both maps exactly.
  for (const auto& c : cases) {
    auto def = definition(c.card);
    if (!c.err.empty()) {
      ASSERT_FALSE(def) << c.card;
      EXPECT_EQ(def.error().message(), c.err) << c.card;
      continue;
    }
    ASSERT_TRUE(def) << c.card << ": " << def.error().message();
    EXPECT_EQ(def->Fields, c.fields) << c.card;
    EXPECT_EQ(def->Photos, c.photos) << c.card;
  }
}

// Thirty li fields, f0 to f29, pass. Adding f30 makes 31 and gives the combined root-and-count
// error.
TEST(MultisnipDefinition, ThirtyFieldsAtMost) {
  std::string card = "<ul>";
  for (int i = 0; i < 30; ++i) card += "<li>{snip.f" + std::to_string(i) + "}</li>";
  EXPECT_TRUE(definition(card + "</ul>"));
  auto def = definition(card + "<li>{snip.f30}</li></ul>");
  ASSERT_FALSE(def);
  EXPECT_EQ(def.error().message(), "multisnip needs one root element and 1\u201330 named fields");
}

// The placeholder is a base64 data URL, and its decoded SVG is compared byte for byte.
TEST(MultisnipPlaceholder, IsTheSvgPortrait) {
  const std::string& url = placeholderPhoto();
  const std::string prefix = "data:image/svg+xml;base64,";
  ASSERT_TRUE(url.starts_with(prefix));
  auto svg = base64_decode(url.substr(prefix.size()));
  ASSERT_TRUE(svg);
  EXPECT_EQ(*svg,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 160 160\"><defs><clipPath id=\"portrait\">"
            "<circle cx=\"80\" cy=\"80\" r=\"80\"/></clipPath></defs><circle cx=\"80\" cy=\"80\" r=\"80\" "
            "fill=\"#e2e8f0\"/><circle cx=\"80\" cy=\"59\" r=\"27\" fill=\"#94a3b8\"/><path d=\"M24 170v-19c0-37 "
            "23-61 56-61s56 24 56 61v19Z\" fill=\"#94a3b8\" clip-path=\"url(#portrait)\"/></svg>");
}

// Builds a shared photo record with the given file name and size and the alt text "A person".
std::shared_ptr<const media::Photo> photo_record(std::string file, int w, int h) {
  return std::make_shared<const media::Photo>(media::Photo{std::move(file), "p.jpg", "A person", w, h});
}

// The photo rewrite of seed cards, for photos that need no import.
TEST(MultiPhotos, Table) {
  // extractMultiPhotos needs an opened root folder. These photos need no import, so an empty
  // temporary folder is enough.
  TempDir dir;
  auto root = fsafe::Root::open(dir.path());
  ASSERT_TRUE(root);
  // Attributes every rewritten photo image is expected to end with, bound to the field named
  // photo.
  const std::string bound =
      R"( data-snip-photo="photo" data-photo-id="{snip.photo.id}" src="{snip.photo.src}" alt="{snip.photo.alt}")";
  struct Case {
    std::string body, out;
    std::map<std::string, std::string> keys;
    std::string err;
  } cases[] = {
      {R"(<img class="round" snip="photo" src="" alt="" width="480"><p snip="n">x</p>)",
       R"(<img class="round" width="480")" + bound + R"(><p snip="n">x</p>)", {{"photo", ""}}, ""},
      {R"(<img snip="photo" data-photo-id="old" />)", "<img " + bound + "/>", {{"photo", ""}}, ""},
      {R"(<img snip="photo" src="{media.Kx3Jr8nQ2w.src}" alt="ignored">)", "<img" + bound + ">",
       {{"photo", "Kx3Jr8nQ2w"}}, ""},
      {R"(<img snip src="/a.jpg"><img src="/b.jpg"><script><img snip="x"></script>)",
       R"(<img snip src="/a.jpg"><img src="/b.jpg"><script><img snip="x"></script>)", {}, ""},
      {R"(<img snip="photo" src="{media.Zz3Jr8nQ2w.src}">)", "", {}, "unknown photo in seed"},
      {R"(<img snip="photo" class="a" class="b">)", "", {}, "duplicate image attribute"},
      {R"(<img snip="Photo">)", "", {}, "photo fields need a short name"},
      {R"(<img snip="photo"><img snip="photo">)", "", {}, "duplicate photo field"},
  };
  // Each case starts from a store holding one known media ID, so the src reference in the third
  // case resolves.
  for (const auto& c : cases) {
    snips::Store store = snips::empty_store();
    store.Media["Kx3Jr8nQ2w"] = photo_record(std::string(64, 'a') + ".jpg", 480, 320);
    std::set<std::string> used;
    // The rewrite drops snip, src, alt and any old data-photo-id, keeps other attributes in order,
    // and appends the bound ones. keys maps each photo field to its media ID, which is empty when
    // src is not a media reference. Images without a snip value, images without snip, and images
    // inside script are left unchanged.
    auto got = extractMultiPhotos(*root, c.body, store, used);
    if (!c.err.empty()) {
      ASSERT_FALSE(got) << c.body;
      EXPECT_EQ(got.error().message(), c.err) << c.body;
      continue;
    }
    ASSERT_TRUE(got) << c.body << ": " << got.error().message();
    EXPECT_EQ(got->body, c.out);
    EXPECT_EQ(got->keys, c.keys) << c.body;
    // The store still holds only the seeded photo, so no case added media.
    EXPECT_EQ(store.Media.size(), 1U);
  }
}

// The loop functions over a hand-built project: field values, photo properties and markers.
class LoopFunctions : public ::testing::Test {
 protected:
  // Stores one photo with height 0 and a two-item team loop on /team. The second item has block
  // HTML in the inline name field, no bio, and a photo key the store lacks.
  void SetUp() override {
    auto store = std::make_shared<snips::Store>(snips::empty_store());
    store->Media["Kx3Jr8nQ2w"] = photo_record(std::string(64, 'b') + ".png", 480, 0);
    p_.Content = store;
    // false marks the inline-only name field and true the bio field that takes block HTML. photo
    // also appears in the photo field map.
    MultiDefinition def{{{"name", false}, {"bio", true}, {"photo", false}}, {{"photo", true}}};
    std::vector<snips::MultiItem> items = {
        {"aaaaaaaaa1", {{"name", "Maya <b>K</b><script>x</script>"}, {"bio", "<p>Hi</p>"}, {"photo", "Kx3Jr8nQ2w"}}},
        {"bbbbbbbbb2", {{"name", "<p>Block</p>"}, {"photo", "Missing123"}}},
    };
    // The loop is stored under route /team and name team, the pair multiRows looks up from its
    // data and name arguments.
    p_.multisnips["/team"].emplace("team", make_loop("/team", "team", def, &items));
    add_multisnip_functions(p_);
  }

  Result<tmpl::Value> call(const std::string& fn, std::vector<tmpl::Value> args) {
    return p_.functions.at(fn)(args);
  }
  static std::string text(const Result<tmpl::Value>& v) {
    if (!v) return "error: " + v.error().message();
    std::string s;
    tmpl::append_text(s, *v);
    return s;
  }
  // The data object carries page.path, which selects the loop route, and __ownerPreview, which
  // decides whether the prototype row is included.
  Result<tmpl::Value> rows(bool preview, std::string route = "/team", std::string name = "team") {
    data_ = boost::json::object{{"page", boost::json::object{{"path", route}}}, {"__ownerPreview", preview}};
    return call("multiRows", {tmpl::Value::ref(&data_), boost::json::value(name)});
  }
  // The reference points into held_, which the next call replaces, so a caller that needs two rows
  // must copy them.
  const boost::json::value& row(bool preview, size_t i) {
    held_ = *rows(preview);
    return held_.json()->as_array().at(i);
  }

  Project p_;
  boost::json::value data_;
  tmpl::Value held_;
};

// Two items give two rows; owner preview adds the prototype first, making three with ID
// "prototype" at index 0.
TEST_F(LoopFunctions, RowsStartWithThePrototypeOnlyInOwnerPreview) {
  EXPECT_EQ(rows(false)->json()->as_array().size(), 2U);
  EXPECT_EQ(rows(true)->json()->as_array().size(), 3U);
  EXPECT_EQ(text(rows(false, "/team", "faq")), "error: unknown multisnip faq");
  EXPECT_EQ(text(rows(false, "/other")), "error: unknown multisnip team");
  EXPECT_EQ(row(true, 0).as_object().at("ID"), "prototype");
  EXPECT_EQ(row(true, 1).as_object().at("ID"), "aaaaaaaaa1");
}

// Inline values lose script elements, and true as the last argument adds markers keyed by loop,
// item ID and field. Block HTML in the inline name field is an error, and a missing bio gives
// empty text.
TEST_F(LoopFunctions, ValuesAreCleanedAndMarkedForOwners) {
  auto r = tmpl::Value::ref(&row(false, 0));
  using V = tmpl::Value;
  EXPECT_EQ(text(call("multiValue", {r, V(boost::json::value("name")), V(boost::json::value(false))})),
            "Maya <b>K</b>");
  EXPECT_EQ(text(call("multiValue", {r, V(boost::json::value("bio")), V(boost::json::value(true))})),
            "<!--snip-start:team/aaaaaaaaa1/bio--><p>Hi</p><!--snip-end:team/aaaaaaaaa1/bio-->");
  EXPECT_EQ(text(call("multiValue", {r, V(boost::json::value("photo")), V(boost::json::value(false))})),
            "error: photo fields require .src or .alt");
  EXPECT_EQ(text(call("multiValue", {r, V(boost::json::value("x")), V(boost::json::value(false))})),
            "error: unknown multisnip field");
  auto second = tmpl::Value::ref(&row(false, 1));
  EXPECT_EQ(text(call("multiValue", {second, V(boost::json::value("name")), V(boost::json::value(false))})),
            "error: this multisnip field accepts inline formatting only");
  EXPECT_EQ(text(call("multiValue", {second, V(boost::json::value("bio")), V(boost::json::value(false))})), "");
}

// Rows are copied into locals because row reuses held_. A photo stored with height 0 is expected
// to report height 1. The prototype gets the placeholder src, an empty id and width 1.
TEST_F(LoopFunctions, PhotoProperties) {
  using V = tmpl::Value;
  auto photo = [&](const boost::json::value& row, const std::string& field, const std::string& prop) {
    return call("multiPhoto", {V::ref(&row), V(boost::json::value(field)), V(boost::json::value(prop))});
  };
  const boost::json::value first = row(false, 0);
  EXPECT_EQ(text(photo(first, "photo", "id")), "Kx3Jr8nQ2w");
  EXPECT_EQ(text(photo(first, "photo", "alt")), "A person");
  EXPECT_EQ(text(photo(first, "photo", "src")), "/media/" + std::string(64, 'b') + ".png");
  EXPECT_TRUE(photo(first, "photo", "src")->is_safe_url());
  EXPECT_EQ(text(photo(first, "photo", "width")), "480");
  EXPECT_EQ(text(photo(first, "photo", "height")), "1");
  EXPECT_EQ(text(photo(first, "photo", "size")), "error: unknown photo property");
  EXPECT_EQ(text(photo(first, "name", "src")), "error: unknown photo field");
  EXPECT_EQ(text(photo(row(false, 1), "photo", "id")), "error: unknown photo in multisnip");
  const boost::json::value proto = row(true, 0);
  EXPECT_EQ(text(photo(proto, "photo", "src")), placeholderPhoto());
  EXPECT_EQ(text(photo(proto, "photo", "id")), "");
  EXPECT_EQ(text(photo(proto, "photo", "width")), "1");
}

// Loop boundaries render only when preview is true. Item boundaries wrap only the prototype, in a
// template element tagged with the loop name.
TEST_F(LoopFunctions, Markers) {
  using V = tmpl::Value;
  auto b = [&](bool end, bool preview) {
    return text(call("multiBoundary", {V(boost::json::value("team")), V(boost::json::value(end)),
                                       V(boost::json::value(preview))}));
  };
  EXPECT_EQ(b(false, true), "<!--multisnip-start:team-->");
  EXPECT_EQ(b(true, true), "<!--multisnip-end:team-->");
  EXPECT_EQ(b(false, false), "");
  const boost::json::value proto = row(true, 0), item = row(true, 1);
  auto ib = [&](const boost::json::value& r, bool end) {
    return text(call("multiItemBoundary", {V::ref(&r), V(boost::json::value(end))}));
  };
  EXPECT_EQ(ib(proto, false), "<template data-multisnip=\"team\">");
  EXPECT_EQ(ib(proto, true), "</template>");
  EXPECT_EQ(ib(item, false), "");
}

}  // namespace
}  // namespace plim::site
