// The multisnip loop functions a load registers (multiRows, multiValue, multiPhoto and the
// boundary markers), called directly on a hand-built project.
#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include "site/load_steps.h"
#include "site/multisnips.h"
#include "snips/store.h"
#include "support/test_project.h"
#include "tmpl/value.h"

namespace plim::site {
namespace {

// Builds a shared photo record with the given file name and size and the alt text "A person".
std::shared_ptr<const photo::Photo> photo_record(std::string file, int w, int h) {
  return std::make_shared<const photo::Photo>(
      photo::Photo{std::move(file), "p.jpg", "A person", w, h});
}

// The loop functions over a hand-built project: field values, photo properties and markers.
class LoopFunctions : public ::testing::Test {
 protected:
  // Stores one photo with height 0 and registers a team loop on /team with two items. The first
  // item fills every field. The second has block HTML in an inline field, no bio, and a photo key
  // that is absent from the store.
  void SetUp() override {
    auto store = std::make_shared<snips::Store>(snips::empty_store());
    store->Media["Kx3Jr8nQ2w"] = photo_record(std::string(64, 'b') + ".png", 480, 0);
    p_->content = store;
    // The first map gives each field a flag; the name errors below show that false marks
    // inline-only fields. The second map lists the photo fields.
    sitescan::MultiDefinition def{{{"name", false}, {"bio", true}, {"photo", false}},
                                  {{"photo", true}}};
    std::vector<snips::MultiItem> items = {
        {"aaaaaaaaa1",
         {{"name", "Maya <b>K</b><script>x</script>"},
          {"bio", "<p>Hi</p>"},
          {"photo", "Kx3Jr8nQ2w"}}},
        {"bbbbbbbbb2", {{"name", "<p>Block</p>"}, {"photo", "Missing123"}}},
    };
    p_->multisnips["/team"].emplace("team", make_loop("/team", "team", def, &items));
    // The functions are registered once the loop exists, then looked up by name through call.
    add_multisnip_functions(*p_);
  }

  Result<tmpl::Value> call(const std::string& fn, std::vector<tmpl::Value> args) {
    return p_->functions.at(fn)(args);
  }
  static std::string text(const Result<tmpl::Value>& v) {
    if (!v) return "error: " + v.error().message();
    std::string s;
    tmpl::append_text(s, *v);
    return s;
  }
  // multiRows finds the loop from page.path in the data and the name argument. __ownerPreview
  // decides whether a prototype row is added.
  Result<tmpl::Value> rows(bool preview, std::string route = "/team", std::string name = "team") {
    data_ = boost::json::object{{"page", boost::json::object{{"path", route}}},
                                {"__ownerPreview", preview}};
    return call("multiRows", {tmpl::Value::ref(&data_), boost::json::value(name)});
  }
  // The returned reference points into held_, which the next rows or row call replaces. Tests that
  // need two rows at once copy them first.
  const boost::json::value& row(bool preview, size_t i) {
    held_ = *rows(preview);
    return held_.json()->as_array().at(i);
  }

  std::shared_ptr<Project> p_ = TestProject::make();
  boost::json::value data_;
  tmpl::Value held_;
};

// Owner preview prepends one prototype row, turning two items into three. An unknown name and a
// route without loops both report the name.
TEST_F(LoopFunctions, RowsStartWithThePrototypeOnlyInOwnerPreview) {
  EXPECT_EQ(rows(false)->json()->as_array().size(), 2U);
  EXPECT_EQ(rows(true)->json()->as_array().size(), 3U);
  EXPECT_EQ(text(rows(false, "/team", "faq")), "error: unknown multisnip faq");
  EXPECT_EQ(text(rows(false, "/other")), "error: unknown multisnip team");
  EXPECT_EQ(row(true, 0).as_object().at("ID"), "prototype");
  EXPECT_EQ(row(true, 1).as_object().at("ID"), "aaaaaaaaa1");
}

// Script elements are dropped from inline values. With true as the third argument, the value is
// wrapped in snip markers keyed by loop, item ID and field.
TEST_F(LoopFunctions, ValuesAreCleanedAndMarkedForOwners) {
  auto r = tmpl::Value::ref(&row(false, 0));
  using V = tmpl::Value;
  EXPECT_EQ(
      text(call("multiValue", {r, V(boost::json::value("name")), V(boost::json::value(false))})),
      "Maya <b>K</b>");
  EXPECT_EQ(
      text(call("multiValue", {r, V(boost::json::value("bio")), V(boost::json::value(true))})),
      "<!--snip-start:team/aaaaaaaaa1/bio--><p>Hi</p><!--snip-end:team/aaaaaaaaa1/bio-->");
  EXPECT_EQ(
      text(call("multiValue", {r, V(boost::json::value("photo")), V(boost::json::value(false))})),
      "error: photo fields require .src or .alt");
  EXPECT_EQ(text(call("multiValue", {r, V(boost::json::value("x")), V(boost::json::value(false))})),
            "error: unknown multisnip field");
  auto second = tmpl::Value::ref(&row(false, 1));
  EXPECT_EQ(text(call("multiValue",
                      {second, V(boost::json::value("name")), V(boost::json::value(false))})),
            "error: this multisnip field accepts inline formatting only");
  // A field missing from the item renders as empty text rather than an error.
  EXPECT_EQ(text(call("multiValue",
                      {second, V(boost::json::value("bio")), V(boost::json::value(false))})),
            "");
}

// multiPhoto resolves the row's photo key through the store and exposes id, alt, src, width and
// height. Any other property or field is an error.
TEST_F(LoopFunctions, PhotoProperties) {
  using V = tmpl::Value;
  auto photo = [&](const boost::json::value& row, const std::string& field,
                   const std::string& prop) {
    return call("multiPhoto",
                {V::ref(&row), V(boost::json::value(field)), V(boost::json::value(prop))});
  };
  const boost::json::value first = row(false, 0);
  EXPECT_EQ(text(photo(first, "photo", "id")), "Kx3Jr8nQ2w");
  EXPECT_EQ(text(photo(first, "photo", "alt")), "A person");
  EXPECT_EQ(text(photo(first, "photo", "src")), "/media/" + std::string(64, 'b') + ".png");
  EXPECT_TRUE(photo(first, "photo", "src")->is_safe_url());
  EXPECT_EQ(text(photo(first, "photo", "width")), "480");
  // The stored height is 0, yet the expected height is "1".
  EXPECT_EQ(text(photo(first, "photo", "height")), "1");
  EXPECT_EQ(text(photo(first, "photo", "size")), "error: unknown photo property");
  EXPECT_EQ(text(photo(first, "name", "src")), "error: unknown photo field");
  EXPECT_EQ(text(photo(row(false, 1), "photo", "id")), "error: unknown photo in multisnip");
  const boost::json::value proto = row(true, 0);
  // The prototype row has no photo, so src falls back to the placeholder image, id is empty and
  // width is 1.
  EXPECT_EQ(text(photo(proto, "photo", "src")), placeholder_photo());
  EXPECT_EQ(text(photo(proto, "photo", "id")), "");
  EXPECT_EQ(text(photo(proto, "photo", "width")), "1");
}

// Loop markers appear only when preview is true. Item markers wrap only the prototype row, in a
// template element named after the loop.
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
