// Icons in a loaded site: the plain load's warnings, load_dev's downloads against a local
// stand-in of the CDN, and rendering the cached drawings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "icons/cache.h"
#include "icons/sanitize.h"
#include "site/load.h"
#include "site/load_dev.h"
#include "site/render.h"
#include "support/icon_cdn.h"
#include "support/read_file.h"
#include "support/site_folder.h"

namespace plim::site {
namespace {

namespace fs = std::filesystem;
using testing::Files;
using testing::IconCdn;
using testing::SiteFolder;

// Every CDN request path starts with this prefix: the npm path, then the pinned package version,
// then the icons folder.
constexpr const char* kPrefix = "/npm/lucide-static@1.47.0/icons/";

// package_body gives the sanitised body of a package icon, or "?" when sanitising fails, so a bad
// icon shows as a mismatch.
std::string package_body(const std::string& name) {
  return icons::sanitize_icon(
             testing::read_file(testing::lucide_package_dir() + "/icons/" + name + ".svg"))
      .value_or("?");
}

// missing builds the warning for an omitted icon at "file:line".
std::string missing(const std::string& where, const std::string& name) {
  return where + ": icon \"" + name +
         "\" is not cached; run plim dev to download it into plim/icons/; icon omitted";
}

// A stand-in CDN configured through PLIM_ICON_CDN_URL for the test's duration.
struct Cdn : IconCdn {
  // The setting is overwritten with the running CDN's address, and the destructor removes it, so
  // later tests start without it.
  Cdn() : IconCdn(testing::lucide_package_dir() + "/icons") {
    ::setenv("PLIM_ICON_CDN_URL", base_url().c_str(), 1);
  }
  ~Cdn() { ::unsetenv("PLIM_ICON_CDN_URL"); }
};

const Files kSite = {
    {".plim.config.json", R"({"app": {"site_name": "Shop", "theme": "dark \"x\""}})"},
    {"site/main.layout.html", "<nav>{icon menu}</nav>{slot}"},
    {"site/index.html",
     "<p>{icon arrow-right class=\"go {app.theme}\"}</p>\n{icon nope}{icon moved}{icon nope}"},
    {"site/about.html", "{render card}"},
    {"site/_card.html", "<a>{icon search size=\"20\" aria-label=\"Search\"}</a>"},
};

TEST(LoadDev, DownloadsTheReferencedIconsOnce) {
  Cdn cdn;
  ASSERT_TRUE(cdn.ok());
  cdn.answer("moved", 302, "", {{"Location", "/elsewhere.svg"}});
  SiteFolder s(kSite);

  auto plain = load(s.root());
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_EQ((*plain)->warnings,
            (std::vector<std::string>{
                missing("index.html:1", "arrow-right"), missing("main.layout.html:1", "menu"),
                missing("index.html:2", "moved"), missing("index.html:2", "nope"),
                missing("_card.html:1", "search")}));
  EXPECT_TRUE(cdn.requests().empty()) << "the plain load never downloads";
  // Omitted icons render as nothing, so only the newline in the page's text is left between the
  // tags.
  EXPECT_EQ(*render_page(**plain, (*plain)->pages.at("/"), "/"), "<nav></nav><p></p>\n");

  auto dev = load_dev(Context::background(), s.root());
  ASSERT_TRUE(dev) << dev.error().message();
  // load_dev asks for each missing name once, including the repeated "nope".
  EXPECT_EQ(cdn.requests(),
            (std::vector<std::string>{
                std::string(kPrefix) + "arrow-right.svg", std::string(kPrefix) + "menu.svg",
                std::string(kPrefix) + "moved.svg", std::string(kPrefix) + "nope.svg",
                std::string(kPrefix) + "search.svg"}));
  EXPECT_EQ(
      (*dev)->warnings,
      (std::vector<std::string>{
          // After the downloads, only the failed names still warn, each with its reason in
          // parentheses.
          missing("index.html:2", "moved") + " (icon source redirects are not allowed)",
          missing("index.html:2", "nope") + " (Lucide 1.47.0: HTTP 404 for icons/nope.svg)"}));
  for (const char* name : {"arrow-right", "menu", "search"}) {
    EXPECT_EQ(s.tmp().read(std::string("my-site/plim/icons/") + name + ".svg"),
              icons::cache_file(package_body(name)));
  }
  const Project& p = **dev;
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" )";
  EXPECT_EQ(
      *render_page(p, p.pages.at("/"), "/"),
      "<nav>" + svg +
          R"(aria-hidden="true" class="lucide lucide-menu" fill="none" focusable="false" height="24" stroke="currentColor" )"
          R"(stroke-linecap="round" stroke-linejoin="round" stroke-width="2" width="24">)" +
          package_body("menu") + "</svg></nav><p>" + svg +
          R"(aria-hidden="true" class="lucide lucide-arrow-right go dark &#34;x&#34;" fill="none" focusable="false" )"
          R"(height="24" stroke="currentColor" stroke-linecap="round" stroke-linejoin="round" stroke-width="2" )"
          R"(width="24">)" +
          package_body("arrow-right") + "</svg></p>\n");
  // The partial rendered into the about page gets its own size, label and role="img".
  std::string about = *render_page(p, p.pages.at("/about"), "/about");
  EXPECT_NE(
      about.find(
          R"(aria-label="Search" class="lucide lucide-search" fill="none" focusable="false" height="20" role="img")"),
      std::string::npos)
      << about;

  // A second start finds the cached icons and asks only for the ones still missing.
  size_t before = cdn.requests().size();
  auto second = load_dev(Context::background(), s.root());
  ASSERT_TRUE(second) << second.error().message();
  // requests(before) gives only the requests made after the first load_dev, which shows the cached
  // icons were not fetched again.
  EXPECT_EQ(cdn.requests(before), (std::vector<std::string>{std::string(kPrefix) + "moved.svg",
                                                            std::string(kPrefix) + "nope.svg"}));
  EXPECT_EQ((*second)->warnings, (*dev)->warnings);
}

// With the only referenced icon already cached, load_dev sends no request and gives no warning.
TEST(LoadDev, NothingMissingMeansNoDownloads) {
  Cdn cdn;
  SiteFolder s(Files{{".plim.config.json", R"({"app": {"site_name": "Shop"}})"},
                     {"site/index.html", "{icon x}"}});
  s.tmp().write("my-site/plim/icons/x.svg", icons::cache_file(package_body("x")));
  auto dev = load_dev(Context::background(), s.root());
  ASSERT_TRUE(dev) << dev.error().message();
  EXPECT_TRUE((*dev)->warnings.empty());
  EXPECT_TRUE(cdn.requests().empty());
}

TEST(LoadDev, AnInvalidDownloadFailsTheLoad) {
  Cdn cdn;
  cdn.answer("evil", 200, R"~(<svg viewBox="0 0 24 24"><path d="M1 1" onload="alert(1)"/></svg>)~");
  SiteFolder s(Files{{".plim.config.json", R"({"app": {"site_name": "Shop"}})"},
                     {"site/index.html", "<p>\n{icon evil}</p>{icon a-arrow-down}"}});
  auto dev = load_dev(Context::background(), s.root());
  ASSERT_FALSE(dev);
  EXPECT_EQ(dev.error().message(),
            missing("index.html:2", "evil") + ": unsupported SVG attribute \"onload\"");
  EXPECT_FALSE(fs::exists(s.root() + "/plim/icons/evil.svg"));
}

// A hand-edited cache file that the sanitiser refuses fails both load and load_dev at its line of
// use. load_dev does not download the icon again to replace the file.
TEST(LoadDev, AHandEditedCacheFileFailsTheLoad) {
  Cdn cdn;
  SiteFolder s(Files{{".plim.config.json", R"({"app": {"site_name": "Shop"}})"},
                     {"site/index.html", "\n\n{icon x}"}});
  s.tmp().write("my-site/plim/icons/x.svg",
                icons::cache_file(R"(<path d="M1 1"></path><text>hi</text>)"));
  for (bool dev : {false, true}) {
    auto p = dev ? load_dev(Context::background(), s.root()) : load(s.root());
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(),
              "index.html:3: cached icon \"x\": unsupported SVG element \"text\"");
  }
  EXPECT_TRUE(cdn.requests().empty());
}

TEST(LoadDev, DownloadLimit) {
  Cdn cdn;
  std::string page;
  std::vector<std::string> names;
  for (int i = 0; i < 260; i++) {
    // Zero-padded names such as i007 make name order agree with page order, so the requests and
    // warnings can be checked by index whichever order is used.
    names.push_back(fmt::format("i{:03}", i));
    page += "{icon " + names.back() + "}\n";
  }
  SiteFolder s(
      {{".plim.config.json", R"({"app": {"site_name": "Shop"}})"}, {"site/index.html", page}});
  auto dev = load_dev(Context::background(), s.root());
  ASSERT_TRUE(dev) << dev.error().message();
  // Every name is absent from the package and gets 404, yet requests stop at kMaxIconDownloads,
  // the last one being i255.
  EXPECT_EQ(cdn.requests().size(), kMaxIconDownloads);
  EXPECT_EQ(cdn.requests().back(), std::string(kPrefix) + "i255.svg");
  // All 260 names still warn. The first 256 give the CDN's reason, and the rest say the limit was
  // reached.
  ASSERT_EQ((*dev)->warnings.size(), 260u);
  EXPECT_EQ((*dev)->warnings[255],
            missing("index.html:256", "i255") + " (Lucide 1.47.0: HTTP 404 for icons/i255.svg)");
  for (size_t i = 256; i < 260; i++) {
    EXPECT_EQ((*dev)->warnings[i], missing(fmt::format("index.html:{}", i + 1), names[i]) +
                                       " (download limit reached; restart dev to retry)");
  }
}

TEST(LoadDev, ContextAndSetting) {
  Cdn cdn;
  SiteFolder s(Files{{".plim.config.json", R"({"app": {"site_name": "Shop"}})"},
                     {"site/index.html", "{icon x}"}});
  // A context that is already cancelled ends load_dev with the cancel error.
  Context done = Context::background().with_cancel();
  done.cancel();
  auto stopped = load_dev(done, s.root());
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(is(stopped.error(), canceled_error()));

  ::setenv("PLIM_ICON_CDN_URL", "http://icons.example.com/npm", 1);
  // A refused PLIM_ICON_CDN_URL does not fail the load. The refusal is added to each missing-icon
  // warning, and no request reaches the CDN.
  auto refused = load_dev(Context::background(), s.root());
  ASSERT_TRUE(refused) << refused.error().message();
  EXPECT_EQ(
      (*refused)->warnings,
      std::vector<std::string>{
          missing("index.html:1", "x") +
          " (PLIM_ICON_CDN_URL must be an https:// address (http:// only for a loopback host): "
          "\"http://icons.example.com/npm\")"});
  EXPECT_TRUE(cdn.requests().empty());
}

}  // namespace
}  // namespace plim::site
