/*
 * Tests the optional settings comment at the top of a page, the layout, partial and block rules
 * that load enforces, and the HTML that render_page builds from a loaded project. Settings are
 * parsed alone through page_settings. The layout and render tests call load on a temporary site
 * folder and then render routes and error pages from the result.
 */
#include <gtest/gtest.h>

#include "base/source_error.h"
#include "site/load.h"
#include "site/render.h"
#include "sitescan/settings.h"
#include "support/site_folder.h"

namespace plim::site {
namespace {

using plim::testing::Files;
using plim::testing::SiteFolder;

// body is where page content starts, just after the closing -->, or 0 without a settings comment.
// In the second case, "<!-- plim\n" (10 bytes), the layout line (28) and "-->" (3) end at 41. In
// the third case, the BOM, the space and the CRLF lines bring the offset to 49. A settings comment
// on one line is not recognized, so layout stays empty.
TEST(PageSettings, Table) {
  struct Case {
    std::string text, layout, err;
    size_t body = 0;
  } cases[] = {
      {"<p>x</p>", "", "", 0},
      {"<!-- plim\nlayout: /custom.layout.html\n-->\n<p>", "custom.layout.html", "", 41},
      {"\xEF\xBB\xBF \r\n<!-- plim\r\n  layout:/a/b.layout.html  \r\n-->x", "a/b.layout.html", "",
       49},
      {"<!-- plim layout: /x.layout.html -->", "", "", 0},
      {"<!-- plim\n\n-->", "", "", 14},
      {"<!-- plim\nlayout: /x.layout.html\n", "", "p.html:1: unclosed plim settings comment"},
      {"<!-- plim\ntitle: x\n-->", "",
       "p.html:2: unknown page setting \"title: x\"; supported setting: layout"},
      {"<!-- plim\nnonsense\n-->", "",
       "p.html:2: unknown page setting \"nonsense\"; supported setting: layout"},
      {"<!-- plim\nlayout: /a.layout.html\nlayout: /b.layout.html\n-->", "",
       "p.html:3: duplicate layout setting"},
      {"<!-- plim\nlayout: /_404.html\n-->", "",
       "p.html:2: layout requires a root-relative private HTML path, for example "
       "/admin.layout.html"},
      {"<!-- plim\nlayout: a.layout.html\n-->", "",
       "p.html:2: layout requires a root-relative private HTML path, for example "
       "/admin.layout.html"},
      {"<!-- plim\nlayout: /a/../b.layout.html\n-->", "",
       "p.html:2: layout requires a root-relative private HTML path, for example "
       "/admin.layout.html"},
      {"<!-- plim\n-->\n\n<!-- plim\n-->", "", "p.html:4: use one plim settings comment per page"},
  };
  // Every failure must be a SourceError, so the message carries a file and a line, such as
  // p.html:3 for the second layout line.
  for (const auto& c : cases) {
    auto s = sitescan::page_settings("p.html", c.text);
    if (!c.err.empty()) {
      ASSERT_FALSE(s) << c.text;
      EXPECT_EQ(s.error().message(), c.err);
      EXPECT_NE(as<SourceError>(s.error()), nullptr);
      continue;
    }
    ASSERT_TRUE(s) << c.text << ": " << s.error().message();
    EXPECT_EQ(s->layout, c.layout) << c.text;
    EXPECT_EQ(s->body_offset, c.body) << c.text;
  }
}

// Adds a config with a site name to the given files and returns the load error, or empty text when
// the site loads.
std::string load_error(const Files& files) {
  Files all = files;
  all.emplace_back(".plim.config.json", R"({"app": {"site_name": "Acme"}})");
  SiteFolder s(all);
  auto p = load(s.root());
  return p ? "" : p.error().message();
}

// Layouts cannot select another layout, and neither partials nor _500.html can select one. {slot}
// is allowed only in layouts. {#each} over a missing path loads, but over a non-array value it
// fails.
TEST(Layouts, Rules) {
  struct Case {
    Files files;
    std::string err;
  } cases[] = {
      {{{"site/a.html", "<!-- plim\nlayout: /missing.layout.html\n-->"}},
       "a.html: missing layout \"missing.layout.html\""},
      {{{"site/_500.html", "<!-- plim\nlayout: /x.layout.html\n-->"},
        {"site/x.layout.html", "{slot}"}},
       "_500.html must remain standalone"},
      {{{"site/x.layout.html", "<!-- plim\nlayout: /y.layout.html\n-->{slot}"},
        {"site/y.layout.html", "{slot}"}},
       "x.layout.html: layouts cannot select another layout"},
      {{{"site/_part.html", "<!-- plim\nlayout: /y.layout.html\n-->"},
        {"site/y.layout.html", "{slot}"}},
       "_part.html: partials cannot select a layout"},
      {{{"site/a.html", "{slot}"}}, "a.html:1: {slot} is only allowed in a layout"},
      {{{"site/a.html", "<!-- plim\nfoo: bar\n-->"}},
       "a.html:2: unknown page setting \"foo: bar\"; supported setting: layout"},
      {{{"site/a.html", "{render nope}"}}, "a.html:1: missing partial \"_nope.html\""},
      {{{"site/_x.html", "{#if a}"}}, "_x.html:1: unclosed if block; expected {/if}"},
      {{{"site/a.html", "{#each data.x.missing as item}{item}{/each}"},
        {"plim/data/x.json", R"({"not": "array"})"}},
       ""},
      {{{"site/a.html", "{#each data.x.not as item}{item}{/each}"},
        {"plim/data/x.json", R"({"not": "array"})"}},
       "a.html: #each expects a JSON array"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_error(c.files), c.err) << c.files[0].first;
}

TEST(Render, LayoutsTitlesAndValues) {
  SiteFolder s(Files{
      {".plim.config.json", R"({"app": {"site_name": "Acme & Co", "phone": 5550100}})"},
      {"site/main.layout.html", "<title>{page.title} | {app.site_name}</title>{slot}"},
      {"site/custom.layout.html", "<main data-path=\"{page.path}\">{slot}</main>"},
      {"site/index.html", "<p>{app.phone}</p>"},
      {"site/our-team.html", "<!-- plim\nlayout: /custom.layout.html\n-->\n<h1>{page.title}</h1>"},
      {"site/blog/index.html", "{render /shared/card}"},
      {"site/shared/_card.html", "<em>{page.description}</em>{snip hours}"},
      {"site/_404.html", "<p>Lost</p>"},
      {"site/_500.html", "<p>Broken</p>"},
      {"plim/data/hours.json", R"({"text": "7 < 15"})"},
      {"plim/snips.json",
       R"({"pages": {"/blog": {"title": "News", "description": "d", "snips": {}}}, "shared": {"snips": {}}})"},
  });
  auto p = load(s.root());
  ASSERT_TRUE(p) << p.error().message();
  const Project& proj = **p;
  auto render = [&](const std::string& route) {
    return *render_page(proj, proj.pages.at(route), route);
  };
  // When snips.json gives no title, it comes from the route, so / becomes Home. Values are
  // HTML-escaped, and the config number 5550100 is expected as 5.5501e+06.
  EXPECT_EQ(render("/"), "<title>Home | Acme &amp; Co</title><p>5.5501e+06</p>");
  // our-team becomes "Our team". The custom layout replaces the main one, and the newline after
  // the settings comment stays in the body.
  EXPECT_EQ(render("/our-team"), "<main data-path=\"/our-team\">\n<h1>Our team</h1></main>");
  // The blog title and description come from snips.json. {snip hours} gets its text from
  // plim/data/hours.json, escaped as 7 &lt; 15.
  EXPECT_EQ(render("/blog"), "<title>News | Acme &amp; Co</title><em>d</em>7 &lt; 15");
  EXPECT_EQ(*render_page(proj, proj.error_pages.at(404), "/404"),
            "<title>404 | Acme &amp; Co</title><p>Lost</p>");
  EXPECT_EQ(*render_page(proj, proj.error_pages.at(500), "/500"), "<p>Broken</p>");
}

// Without main.layout.html the page renders alone, yet still gets the title derived from /.
TEST(Render, NoMainLayoutMeansStandalonePages) {
  SiteFolder s(
      Files{{".plim.config.json", R"({"app": {}})"}, {"site/index.html", "<p>{page.title}</p>"}});
  auto p = load(s.root());
  ASSERT_TRUE(p);
  EXPECT_EQ(*render_page(**p, (*p)->pages.at("/"), "/"), "<p>Home</p>");
}

// Rich snip content loses script elements. With the last render_page argument set to true, each
// snip is wrapped in start and end markers.
TEST(Render, RichSnipsAndStructure) {
  const std::string content =
      R"({"pages": {"/": {"snips": {"para000001": {"content": "<p>Hi<script>x</script></p>"},
    "inline0001": {"content": "<b>bold</b>"}}}}, "shared": {"snips": {}}})";
  SiteFolder ok(Files{{".plim.config.json", R"({"app": {}})"},
                      {"site/index.html", "<div>{snip para000001}</div><p>{snip inline0001}</p>"},
                      {"plim/snips.json", content}});
  auto p = load(ok.root());
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(*render_page(**p, (*p)->pages.at("/"), "/"), "<div><p>Hi</p></div><p><b>bold</b></p>");
  EXPECT_EQ(*render_page(**p, (*p)->pages.at("/"), "/", nullptr, false, true),
            "<div><!--snip-start:para000001--><p>Hi</p><!--snip-end:para000001--></"
            "div><p><!--snip-start:inline0001-->"
            "<b>bold</b><!--snip-end:inline0001--></p>");

  SiteFolder bad(Files{{".plim.config.json", R"({"app": {}})"},
                       {"site/index.html", "<h1>x</h1>\n<p>\n  {snip para000001}\n</p>"},
                       {"plim/snips.json", content}});
  auto q = load(bad.root());
  ASSERT_FALSE(q);
  EXPECT_EQ(
      q.error().message(),
      "index.html:2: snip para000001 contains block content that cannot fit its template wrapper");

  // The open inline element is still known after a block element inside it closed.
  SiteFolder after_block(Files{{".plim.config.json", R"({"app": {}})"},
                               {"site/index.html", "<i><div></div>{snip para000001}<hr></i>"},
                               {"plim/snips.json", content}});
  auto r = load(after_block.root());
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().message(),
      "index.html:1: snip para000001 contains block content that cannot fit its template wrapper");
}

}  // namespace
}  // namespace plim::site
