// The sign-in pages a load keeps, and the load failing on a broken one.
#include "site/admin_layout.h"

#include <gtest/gtest.h>

#include "site/load.h"
#include "support/site_folder.h"

namespace plim::site {
namespace {

using plim::testing::Files;
using plim::testing::SiteFolder;

// Builds a minimal loadable site: a config with a site name, a home page and an admin layout with
// one {slot}. The extra files are appended after these three.
Files with(Files extra) {
  Files all = {
      {".plim.config.json", R"({"app": {"site_name": "Nord"}})"},
      {"site/index.html", "<h1>Home</h1>"},
      {"site/admin.layout.html", "<main>{slot}</main>"},
  };
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

TEST(AdminLayout, KeepsTheSignInPagesTheSiteHas) {
  SiteFolder s(with({
      {"site/admin/index.html", "<!-- plim\nlayout: /admin.layout.html\n-->login"},
      {"site/admin/error.html", "error"},  // no settings comment: the main layout, if any
      {"site/admin/_toolbar.html", "toolbar"},
      {"site/admin/other.html", "other"},
      {"site/admin/deeper/code.html", "not a sign-in page"},
  }));
  auto p = load(s.root());
  ASSERT_TRUE(p) << p.error().message();
  std::vector<std::string> names;
  for (const auto& [name, page] : (*p)->admin_templates) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"error", "index"}));
  EXPECT_EQ((*p)->admin_templates.at("index").file, "admin/index.html");
  EXPECT_FALSE((*p)->pages.contains("/admin")) << "sign-in pages have no public route";
}

TEST(AdminLayout, ABrokenSignInPageFailsTheLoad) {
  struct Case {
    std::string name;
    Files files;
    std::string err;
  } cases[] = {
      {"compile error",
       {{"site/admin/code.html",
         "<!-- plim\nlayout: /admin.layout.html\n-->\n{#if admin.message}"}},
       "admin/code.html:4: unclosed if block; expected {/if}"},
      {"missing partial",
       {{"site/admin/setup.html", "{render nope}"}},
       "admin/setup.html:1: missing partial \"admin/_nope.html\""},
      {"render error",
       {{"site/admin/error.html", "{#each data.x.not as item}{item}{/each}"},
        {"plim/data/x.json", R"({"not": "array"})"}},
       "admin/error.html: #each expects a JSON array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SiteFolder s(with(c.files));
    auto p = load(s.root());
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(), c.err);
  }
}

}  // namespace
}  // namespace plim::site
