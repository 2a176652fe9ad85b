// Questions asked of a loaded project's snips: references, the deployment check, editable
// regions and the editing version.
#include <gtest/gtest.h>

#include "site/load.h"
#include "site/snip_queries.h"
#include "support/site_folder.h"

namespace plim::site {
namespace {

using testing::Files;
using testing::SiteFolder;

// Wraps load so that a failure is reported with its message and comes back as null; callers then
// ASSERT on the pointer rather than dereference a failed result.
std::shared_ptr<const Project> load_site(const SiteFolder& s) {
  auto p = load(s.root());
  EXPECT_TRUE(p) << p.error().message();
  return p ? *p : nullptr;
}

// Snip content shared by these tests: one shared snip and several snips under the "/" page, each
// named by the templates below.
const std::string kContent = R"({"shared": {"snips": {"sharedsnip": {"content": "S"}}},
  "pages": {"/": {"snips": {"homesnip01": {"content": "<p>Home</p>"}, "inlinesnip": {"content": "Hi"},
    "linksnip01": {"content": "L"}, "navsnip001": {"content": "N"}, "mixedsnip1": {"content": "M"},
    "blocksnip1": {"content": "B"}}}}})";

// Traced from the templates: homesnip01 appears only in index.html and maps to "/"; inlinesnip
// appears only in about.html and maps to "/about". sharedsnip appears on both pages and linksnip01
// sits in the layout, so both map to "".
TEST(SnipReferences, PlacesEachReferenceInItsScope) {
  SiteFolder s(Files{{".plim.config.json", R"({"app": {}})"},
                     {"site/index.html", "<div>{snip homesnip01}</div><p>{snip sharedsnip}</p>"},
                     {"site/about.html", "<p>{snip sharedsnip}</p><p>{snip inlinesnip}</p>"},
                     {"site/main.layout.html", "<p>{snip linksnip01}</p>{slot}"},
                     {"plim/snips.json", kContent}});
  auto p = load_site(s);
  ASSERT_TRUE(p);
  auto refs = snip_references(*p);
  ASSERT_TRUE(refs) << refs.error().message();
  EXPECT_EQ(
      *refs,
      (std::map<std::string, std::string>{
          {"homesnip01", "/"}, {"sharedsnip", ""}, {"inlinesnip", "/about"}, {"linksnip01", ""}}));
}

// The rich-snip rule is enforced while loading, with file and line, so a project whose template
// breaks it never reaches the query functions.
TEST(SnipReferences, LoadingRefusesTemplatesTheRegionScanRejects) {
  SiteFolder s(Files{{".plim.config.json", R"({"app": {}})"},
                     {"site/index.html", "<title>{snip homesnip01}</title>"},
                     {"plim/snips.json", kContent}});
  auto p = load(s.root());
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "index.html:1: rich snips are not allowed in <title>");
}

// Each case loads a site whose only template is index.html, so any error names that file. The
// plain {snip} reference counts as extracted, which the empty expected message marks.
TEST(CheckExtractedSnips, NamesTheFirstUnextractedTemplate) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<ul><li multisnip=\"faq\"><p snip=\"q\">Q</p></li></ul>",
       "index.html: run plim dev to extract multisnips before deploying"},
      {"<p snip>x</p>",
       "index.html: snip attribute needs extraction. Run plim dev, then commit the generated files "
       "before deploying."},
      {"<img snip src=\"/a.jpg\" alt=\"\">",
       "index.html: run plim dev to extract media snips before deploying"},
      {"<div>{snip homesnip01}</div>", ""},
  };
  for (const auto& [html, error] : cases) {
    SiteFolder s(Files{{".plim.config.json", R"({"app": {}})"},
                       {"site/index.html", html},
                       {"plim/snips.json", kContent}});
    auto p = load_site(s);
    ASSERT_TRUE(p) << html;
    auto st = check_extracted_snips(*p);
    if (error.empty()) {
      EXPECT_TRUE(st) << html << ": " << st.error().message();
    } else {
      ASSERT_FALSE(st) << html;
      EXPECT_EQ(st.error().message(), error);
    }
  }
}

// The result lists only homesnip01 (alone in a section, with whitespace around it), inlinesnip
// (alone in a p) and blocksnip1 (wrapped both by a div and by a p). The link, the nav, the img
// beside mixedsnip1 and the text "x " before sharedsnip keep the other four out. The section
// yields true and the p-wrapped snips yield false.
TEST(EditableRegions, WrappersDecideWhatIsEditableAndHow) {
  SiteFolder s(
      Files{{".plim.config.json", R"({"app": {}})"},
            {"site/index.html",
             "<section>\n  {snip homesnip01}\n</section>\n<p>{snip inlinesnip}</p>\n"
             "<a href=\"/\"><span>{snip linksnip01}</span></a><nav><p>{snip navsnip001}</p></nav>\n"
             "<div><img src=\"/a.png\" alt=\"\">{snip mixedsnip1}</div>\n"
             "<div>{snip blocksnip1}</div><p>{snip blocksnip1}</p><p>x {snip sharedsnip}</p>"},
            {"plim/snips.json", kContent}});
  auto p = load_site(s);
  ASSERT_TRUE(p);
  auto regions = editable_regions(*p, "/");
  ASSERT_TRUE(regions) << regions.error().message();
  EXPECT_EQ(*regions, (std::map<std::string, bool>{
                          {"homesnip01", true}, {"inlinesnip", false}, {"blocksnip1", false}}));
  // A route with no page is an error, not an empty map.
  auto unknown = editable_regions(*p, "/nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unknown page");
}

TEST(EditingVersion, ChangesWithEveryEditableInput) {
  Files base = {{".plim.config.json", R"({"app": {"site_name": "A"}})"},
                {"site/index.html", "<p>{snip inlinesnip}</p>"},
                {"plim/snips.json", kContent}};
  SiteFolder s(base);
  auto p = load_site(s);
  ASSERT_TRUE(p);
  std::string v = editing_version(*p);
  // The version is 64 lowercase hex digits.
  EXPECT_EQ(v.size(), 64u);
  EXPECT_EQ(v.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A second load of the unchanged folder must give the same version, so nothing that differs
  // between loads may feed into it.
  EXPECT_EQ(editing_version(*load_site(s)), v);

  const std::vector<std::pair<std::string, std::string>> changes = {
      {"site/index.html", "<p>{snip inlinesnip} </p>"},
      {".plim.config.json", R"({"app": {"site_name": "B"}})"},
      {"plim/data/x.json", R"({"a": 1})"},
      {"site/css/theme.css", ":root{}"},
      {"plim/snips.json", R"({"pages": {"/": {"snips": {"inlinesnip": {"content": "Changed"}}}}})"},
  };
  // Each change is one edit to the base files, covering a template (one added space), the config,
  // a data file, a stylesheet and the snip content. Every one must move the version.
  for (const auto& [path, text] : changes) {
    SiteFolder changed(base);
    // The site folder lies at my-site/ inside the temporary directory, so this writes over, or
    // adds, a single file of a fresh copy of the base.
    changed.tmp().write("my-site/" + path, text);
    auto q = load_site(changed);
    ASSERT_TRUE(q) << path;
    EXPECT_NE(editing_version(*q), v) << path;
  }
}

}  // namespace
}  // namespace plim::site
