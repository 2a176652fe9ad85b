/*
 * Checks that page and theme edit JSON decode only in their exact shapes and that a page edit
 * encodes to the same form the editor context uses and decodes back. Unknown keys at any depth,
 * wrong types, trailing text, non-objects and empty input must all fail.
 */
#include "editor/edit_json.h"

#include <gtest/gtest.h>

namespace plim::editor {
namespace {

TEST(PageEditJson, DecodesStrictly) {
  struct Case {
    std::string_view text;
    bool ok;
  };
  // Surrounding whitespace is accepted, while a second value after the object, an unknown key
  // inside a change or a media entry, or a non-string version is rejected.
  const Case cases[] = {
      {R"({"version":"v","route":"/","changes":[{"id":"a","content":"<p>x</p>"}]})", true},
      {R"({"version":"v","route":"/","changes":null,"multisnips":{"team":[{"id":"i1","fields":{"name":"A"}}]}})",
       true},
      {R"({"version":"v","route":"/","media":[{"library":true,"id":"Abcdefghij","name":"n","alt":"a","clear_poster":false}]})",
       true},
      {R"(  {"version":"v"}  )", true},
      {R"({"version":"v","extra":1})", false},
      {R"({"version":"v","changes":[{"id":"a","content":"x","more":1}]})", false},
      {R"({"version":"v","media":[{"id":"a","data":"AAAA"}]})", false},
      {R"({"version":"v"} {})", false},
      {R"({"version":1})", false},
      {R"({"changes":{}})", false},
      {R"(null)", false},
      {R"([])", false},
      {R"()", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_page_edit(c.text).has_value(), c.ok) << c.text;
  }
}

TEST(PageEditJson, EncodesTheContextForm) {
  editstore::PageEdit e;
  e.version = "v1";
  e.route = "/team";
  e.title = "Team <b>";
  e.multisnips["people"] = std::vector<snips::MultiItem>{{"i1", {{"name", "Ana"}}}};
  EXPECT_EQ(encode_page_edit(e),
            R"({"version":"v1","route":"/team","title":"Team \u003cb\u003e","description":"",)"
            R"("changes":null,"multisnips":{"people":[{"id":"i1","fields":{"name":"Ana"}}]}})");
  // Decoding the encoded form gives back the raw title, an absent change list and the item's
  // fields.
  auto back = decode_page_edit(encode_page_edit(e));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title, "Team <b>");
  EXPECT_FALSE(back->changes.has_value());
  EXPECT_EQ((*back->multisnips["people"])[0].Fields["name"], "Ana");
}

TEST(ThemeEditJson, DecodesStrictly) {
  auto ok = decode_theme_edit(
      R"({"version":"v","changes":{"--brand-1":"#123456"},"scales":{"text":{"settings":)"
      R"({"minViewport":320,"maxViewport":1240,"minBase":16,"maxBase":18,"minRatio":1.2,)"
      R"("maxRatio":1.25},"replace":true}}})");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->changes.at("--brand-1"), "#123456");
  EXPECT_TRUE(ok->scales.at("text").Replace);
  EXPECT_EQ(ok->scales.at("text").Settings.MaxRatio, 1.25);
  // A theme change value must be a string, and scale settings reject unknown keys such as "base".
  for (std::string_view bad : {R"({"version":"v","unknown":1})",
                               R"({"version":"v","scales":{"text":{"settings":{"base":1}}}})",
                               R"({"version":"v","changes":{"--a":1}})", "null", "{} x"}) {
    EXPECT_FALSE(decode_theme_edit(bad)) << bad;
  }
}

}  // namespace
}  // namespace plim::editor
