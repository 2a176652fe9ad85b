// Icons end to end: plim dev downloads exactly the icons the templates use into the site's
// cache and renders them, a second start downloads nothing, and plim status (which never
// downloads) warns about icons that are not cached.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "e2e/dev_server.h"
#include "e2e/run_plim.h"
#include "icons/cache.h"
#include "icons/sanitize.h"
#include "support/icon_cdn.h"
#include "support/read_file.h"
#include "support/site_folder.h"

namespace plim::e2e {
namespace {

using plim::testing::Files;
using plim::testing::IconCdn;
using plim::testing::SiteFolder;
namespace fs = std::filesystem;

// The layout puts `menu` on every page. The index adds `cake` with a size and label, plus a name
// the package does not have. The .keep file makes plim/icons exist before any download.
const Files kSite = {
    {".plim.config.json", R"({"app": {"site_name": "Bakery"}})"},
    {"site/main.layout.html", "<!doctype html><html><body>{icon menu}{slot}</body></html>"},
    {"site/index.html", "<h1>{icon cake size=\"32\" aria-label=\"Cakes\"}</h1>{icon no-such-icon}"},
    {"site/about.html", "<p>About</p>"},
    {"plim/icons/.keep", ""},
};

// Builds the expected inner markup by running the package's own SVG through the same sanitizer. On
// failure it yields "?", which will not match.
std::string body_of(const std::string& name) {
  return icons::sanitize_icon(plim::testing::read_file(plim::testing::lucide_package_dir() +
                                                       "/icons/" + name + ".svg"))
      .value_or("?");
}

TEST(Icons, DevDownloadsRendersAndCaches) {
  IconCdn cdn(plim::testing::lucide_package_dir() + "/icons");
  ASSERT_TRUE(cdn.ok());
  ::setenv("PLIM_ICON_CDN_URL", cdn.base_url().c_str(), 1);
  SiteFolder s(kSite);
  // The requested path carries the package version, which the failure warning also names as
  // "Lucide 1.47.0".
  std::string prefix = "/npm/lucide-static@1.47.0/icons/";
  {
    DevServer dev(s.root());
    ASSERT_TRUE(dev.ok()) << dev.err();
    // The three requests are listed by icon name, not in the order the templates use them. The
    // unknown name is requested too.
    EXPECT_EQ(cdn.requests(), (std::vector<std::string>{prefix + "cake.svg", prefix + "menu.svg",
                                                        prefix + "no-such-icon.svg"}));
    HttpAnswer home = http(dev.port(), "GET", "/");
    EXPECT_EQ(home.status, 200);
    // The decorative menu icon gets aria-hidden and the default size of 24. The labeled cake icon
    // below gets role="img", its aria-label and size 32.
    EXPECT_NE(home.body.find(
                  "<body><svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" "
                  "aria-hidden=\"true\" "
                  "class=\"lucide lucide-menu\" fill=\"none\" focusable=\"false\" height=\"24\" "
                  "stroke=\"currentColor\" stroke-linecap=\"round\" stroke-linejoin=\"round\" "
                  "stroke-width=\"2\" width=\"24\">" +
                  body_of("menu") + "</svg><h1><svg "),
              std::string::npos)
        << home.body;
    EXPECT_NE(
        home.body.find(
            "aria-label=\"Cakes\" class=\"lucide lucide-cake\" fill=\"none\" focusable=\"false\" "
            "height=\"32\" role=\"img\" stroke=\"currentColor\" stroke-linecap=\"round\" "
            "stroke-linejoin=\"round\" stroke-width=\"2\" width=\"32\">" +
            body_of("cake") + "</svg></h1><script>"),
        std::string::npos)
        << home.body;
    // A reload after an edit downloads the icon the edit brings in.
    std::string rev = dev.wait_revision_change("none");
    s.tmp().write("my-site/site/about.html", "<p>About {icon wheat}</p>");
    dev.wait_revision_change(rev);
    EXPECT_NE(http(dev.port(), "GET", "/about").body.find("<p>About <svg xmlns"),
              std::string::npos);
    // requests(3) skips the three requests from the start. The reload asks again for the icon
    // still missing and for the new wheat icon, but not for the cached ones.
    EXPECT_EQ(cdn.requests(3),
              (std::vector<std::string>{prefix + "no-such-icon.svg", prefix + "wheat.svg"}));

    EXPECT_EQ(dev.stop(), 0);
    EXPECT_NE(dev.err().find("Warning: index.html:1: icon \"no-such-icon\" is not cached; run plim "
                             "dev to download it "
                             "into plim/icons/; icon omitted (Lucide 1.47.0: HTTP 404 for "
                             "icons/no-such-icon.svg)\n"),
              std::string::npos)
        << dev.err();
  }
  // Each downloaded icon is stored in its cache-file form. The 404 name leaves no file behind.
  for (const char* name : {"cake", "menu", "wheat"}) {
    EXPECT_EQ(plim::testing::read_file(s.root() + "/plim/icons/" + name + ".svg"),
              icons::cache_file(body_of(name)));
  }
  EXPECT_FALSE(fs::exists(s.root() + "/plim/icons/no-such-icon.svg"));

  // The second start downloads nothing it has: only the icon that is still missing is asked for
  // again.
  size_t before = cdn.requests().size();
  {
    // The second start must ask only for the name that is still uncached.
    DevServer dev(s.root());
    ASSERT_TRUE(dev.ok()) << dev.err();
    EXPECT_EQ(cdn.requests(before), std::vector<std::string>{prefix + "no-such-icon.svg"});
    EXPECT_NE(http(dev.port(), "GET", "/").body.find("lucide-cake"), std::string::npos);
    EXPECT_EQ(dev.stop(), 0);
  }
  ::unsetenv("PLIM_ICON_CDN_URL");
}

TEST(Icons, StatusWarnsWithoutDownloading) {
  IconCdn cdn(plim::testing::lucide_package_dir() + "/icons");
  ASSERT_TRUE(cdn.ok());
  // menu is written to the cache beforehand, so only cake and the unknown name are warned about.
  SiteFolder s(kSite);
  s.tmp().write("my-site/plim/icons/menu.svg", icons::cache_file(body_of("menu")));
  auto r = RunPlim(PlimRun{{"status"},
                           s.root(),
                           std::nullopt,
                           EnvironmentWith({"PLIM_ICON_CDN_URL=" + cdn.base_url()})});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Valid local project: Bakery\n2 pages, 0 assets, 0 snips\n  /\n  /about\n");
  EXPECT_EQ(r.err,
            "Warning: index.html:1: icon \"cake\" is not cached; run plim dev to download it into "
            "plim/icons/; icon omitted\n"
            "Warning: index.html:1: icon \"no-such-icon\" is not cached; run plim dev to download "
            "it into plim/icons/; "
            "icon omitted\n");
  EXPECT_TRUE(cdn.requests().empty());
  EXPECT_FALSE(fs::exists(s.root() + "/plim/icons/cake.svg"));
}

TEST(Icons, DevStopsOnAnIconThatIsNotAnIcon) {
  IconCdn cdn(plim::testing::lucide_package_dir() + "/icons");
  ASSERT_TRUE(cdn.ok());
  // menu is answered with an SVG containing an element the sanitizer refuses. dev must then exit
  // with code 1 and write no cache file for it.
  cdn.answer("menu", 200, R"(<svg viewBox="0 0 24 24"><foreignObject/></svg>)");
  SiteFolder s(kSite);
  auto r = RunPlim(PlimRun{{"dev", "-port", "0"},
                           s.root(),
                           std::nullopt,
                           EnvironmentWith({"PLIM_ICON_CDN_URL=" + cdn.base_url()})});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "plim: main.layout.html:1: icon \"menu\" is not cached; run plim dev to download it "
            "into plim/icons/; "
            "icon omitted: unsupported SVG element \"foreignObject\"\n");
  EXPECT_FALSE(fs::exists(s.root() + "/plim/icons/menu.svg"));
}

}  // namespace
}  // namespace plim::e2e
