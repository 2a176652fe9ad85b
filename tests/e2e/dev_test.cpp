// plim dev end to end: the real binary on a free port, real HTTP, real file changes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e/dev_server.h"
#include "e2e/run_plim.h"
#include "support/site_folder.h"

namespace plim::e2e {
namespace {

using plim::testing::Files;
using plim::testing::SiteFolder;
namespace fs = std::filesystem;

// The layout writes BODY in upper case. bare.html picks its own layout in a header comment,
// _card.html is an underscore partial, the svg is a static asset, and plim/runtime marks a folder
// whose changes must not reload.
const Files kSite = {
    {".plim.config.json", R"({"app": {"site_name": "Bakery"}})"},
    {"site/main.layout.html",
     "<!doctype html><html><head><title>{page.title}</title></head><BODY>{slot}</BODY></html>"},
    {"site/index.html", "<h1>{app.site_name}</h1>"},
    {"site/about.html", "<p>About us</p>"},
    {"site/bare.html", "<!-- plim\nlayout: /bare.layout.html\n-->\n<p>bare</p>"},
    {"site/bare.layout.html", "{slot}"},
    {"site/_card.html", "card"},
    {"site/images/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
    {"plim/runtime/.keep", ""},
};

TEST(Dev, ServesPagesAssetsAndTheReloadEndpoint) {
  SiteFolder s(kSite);
  DevServer dev(s.root());
  ASSERT_TRUE(dev.ok()) << dev.err();
  // The banner is matched exactly, with both addresses on the chosen port.
  EXPECT_EQ(dev.out(), "\nWebsite  http://127.0.0.1:" + std::to_string(dev.port()) +
                           "\nSign in  http://127.0.0.1:" + std::to_string(dev.port()) +
                           "/admin\n\nPress Ctrl-C to stop.\n");
  HttpAnswer home = http(dev.port(), "GET", "/");
  EXPECT_EQ(home.status, 200);
  EXPECT_EQ(home.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(home.headers["x-content-type-options"], "nosniff");
  EXPECT_EQ(home.headers["referrer-policy"], "strict-origin-when-cross-origin");
  EXPECT_EQ(home.headers["cache-control"], "no-store");
  // The index page gets the title "Home" and the configured site name. The reload script, carrying
  // revision "0", is inserted just before the closing BODY tag.
  EXPECT_NE(
      home.body.find(
          "<title>Home</title></head><BODY><h1>Bakery</h1><script>(()=>{const version=\"0\";"),
      std::string::npos)
      << home.body;
  EXPECT_NE(home.body.find("</script></BODY></html>"), std::string::npos);
  HttpAnswer bare = http(dev.port(), "GET", "/bare");
  // The bare layout is only {slot}, so the page begins with the newline left after the header
  // comment, and the script follows the content directly.
  EXPECT_EQ(bare.body.rfind("\n<p>bare</p><script>", 0), 0u) << bare.body;

  // Percent-encoded letters are decoded, so /%61bout serves /about. The reload endpoint still
  // answers only its literal path. A .html suffix, a trailing slash and an underscore partial are
  // all 404. /a%25b decodes to a%b, which is not a page. HEAD is allowed, but POST gets 405.
  struct Case {
    std::string method, target;
    int status;
  } cases[] = {
      {"GET", "/about", 200},           {"GET", "/%61bout", 200}, {"GET", "/about.html", 404},
      {"GET", "/about/", 404},          {"GET", "/_card", 404},   {"GET", "/a%25b", 404},
      {"GET", "/_plim/%72eload", 404},  {"GET", "/missing", 404}, {"HEAD", "/about", 200},
      {"GET", "/images/logo.svg", 200}, {"POST", "/about", 405},
  };
  for (const auto& c : cases)
    EXPECT_EQ(http(dev.port(), c.method, c.target).status, c.status) << c.method << c.target;

  HttpAnswer post = http(dev.port(), "POST", "/about");
  EXPECT_EQ(post.headers["allow"], "GET, HEAD");
  // With a loopback Host, the 405 page carries its explanation and a script allowed by hash. With
  // a remote Host, the explanation is left out.
  EXPECT_NE(post.body.find("This address doesn\u2019t accept that request."), std::string::npos);
  EXPECT_NE(post.headers["content-security-policy"].find("script-src 'sha256-"), std::string::npos);
  HttpAnswer remote_post = http(dev.port(), "POST", "/about", {"Host: 192.0.2.10"});
  EXPECT_EQ(remote_post.body.find("accept that request"), std::string::npos);

  HttpAnswer reload = http(dev.port(), "GET", "/_plim/reload");
  EXPECT_EQ(reload.status, 200);
  // The revision starts at "0", and HEAD returns the same answer without a body.
  EXPECT_EQ(reload.body, "0");
  EXPECT_EQ(reload.headers["content-type"], "text/plain; charset=utf-8");
  HttpAnswer head = http(dev.port(), "HEAD", "/_plim/reload");
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(http(dev.port(), "GET", "/images/logo.svg").headers["content-type"], "image/svg+xml");

  EXPECT_EQ(dev.stop(), 0);
  EXPECT_EQ(dev.out().substr(dev.out().size() - 9), "Stopped.\n");
  // Reload polls are not logged. Successful requests are logged as method and path, and others get
  // their status code in front.
  EXPECT_EQ(dev.err().find("/_plim/reload"), std::string::npos) << dev.err();
  EXPECT_NE(dev.err().find("GET /about\n"), std::string::npos);
  EXPECT_NE(dev.err().find("404 GET /about.html\n"), std::string::npos);
  EXPECT_NE(dev.err().find("405 POST /about\n"), std::string::npos);
}

TEST(Dev, ReloadsOnChangeOnlyAndRecoversFromErrors) {
  SiteFolder s(kSite);
  DevServer dev(s.root());
  ASSERT_TRUE(dev.ok()) << dev.err();
  // "none" never matches, so the first poll returns the current revision.
  std::string rev = dev.wait_revision_change("none");
  ASSERT_EQ(rev, "0");

  // Touching without change, and changes outside the site, reload nothing.
  fs::last_write_time(s.root() + "/site/about.html", fs::file_time_type::clock::now());
  // Writes under plim/runtime or outside site/ are not site changes. After half a second, the
  // revision must still be "0".
  s.tmp().write("my-site/plim/runtime/sessions.json", "{}");
  s.tmp().write("my-site/notes.txt", "x");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(http(dev.port(), "GET", "/_plim/reload").body, "0");
  EXPECT_NE(http(dev.port(), "GET", "/").body.find("const version=\"0\""), std::string::npos);

  // Every page answered after a reload carries the new revision, even one answered before.
  s.tmp().write("my-site/site/about.html", "<p>About the bakery</p>");
  rev = dev.wait_revision_change(rev);
  EXPECT_EQ(rev, "1");
  EXPECT_NE(http(dev.port(), "GET", "/about").body.find("About the bakery"), std::string::npos);
  // The home page was not edited, yet it now carries revision "1" as well.
  EXPECT_NE(http(dev.port(), "GET", "/").body.find("const version=\"1\""), std::string::npos);

  // An unclosed conditional makes the whole site invalid. Every path, even the static asset, then
  // answers 500.
  s.tmp().write("my-site/site/about.html", "<p>{#if app.x}</p>");
  rev = dev.wait_revision_change(rev);
  for (const char* path : {"/", "/about", "/images/logo.svg"})
    EXPECT_EQ(http(dev.port(), "GET", path).status, 500) << path;
  // A loopback client sees the file, the line, the error and a hint. A LAN Host only gets the
  // generic error page.
  HttpAnswer local = http(dev.port(), "GET", "/");
  EXPECT_NE(local.body.find("about.html:1: unclosed if block; expected {/if}"), std::string::npos);
  EXPECT_NE(local.body.find("Close this conditional"), std::string::npos);
  HttpAnswer lan = http(dev.port(), "GET", "/", {"Host: 192.168.1.20:3000"});
  EXPECT_EQ(lan.status, 500);
  EXPECT_EQ(
      lan.body.rfind(
          "<!doctype html><title>Internal Server Error</title><h1>Internal Server Error</h1>", 0),
      0u);

  s.tmp().write("my-site/site/about.html", "<p>Fixed</p>");
  rev = dev.wait_revision_change(rev);
  HttpAnswer fixed = http(dev.port(), "GET", "/about");
  EXPECT_EQ(fixed.status, 200);
  // The page must carry whatever revision the fix produced. Its exact value is not fixed here.
  EXPECT_NE(fixed.body.find("const version=\"" + rev + "\""), std::string::npos) << fixed.body;
  EXPECT_EQ(dev.stop(), 0);
  const std::string& log = dev.err();
  // The error text appears in the log quoted. Recovery is logged as its own line.
  EXPECT_NE(log.find("Site invalid: \"about.html:1: unclosed if block; expected {/if}\"\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Site valid again; changes loaded\n"), std::string::npos) << log;
}

// Tagged elements are extracted at start-up and again after a template is saved.
TEST(Dev, ExtractsSnipsAtStartAndOnSave) {
  Files files = kSite;
  // The snip attribute is a label given in a template that already exists when the server starts.
  files.push_back({"site/team.html", "<h1 snip=\"team title\">Our team</h1>"});
  SiteFolder s(files);
  DevServer dev(s.root());
  ASSERT_TRUE(dev.ok()) << dev.err();
  std::string rev = dev.wait_revision_change("none");
  // At start-up, the attribute is replaced in the source file by a {snip ...} tag, and its label
  // is recorded in plim/snips.json. The served page still shows the original element text without
  // the attribute.
  std::string team = s.tmp().read("my-site/site/team.html");
  EXPECT_EQ(team.find("snip="), std::string::npos) << team;
  EXPECT_EQ(team.rfind("<h1>{snip ", 0), 0u) << team;
  EXPECT_NE(s.tmp().read("my-site/plim/snips.json").find("\"label\": \"team title\""),
            std::string::npos);
  EXPECT_NE(http(dev.port(), "GET", "/team").body.find("<h1>Our team</h1>"), std::string::npos);

  // A bare snip attribute with no label is also extracted when the file is saved.
  s.tmp().write("my-site/site/about.html", "<p snip>About the bakery</p>");
  rev = dev.wait_revision_change(rev);
  EXPECT_EQ(s.tmp().read("my-site/site/about.html").rfind("<p>{snip ", 0), 0u);
  EXPECT_NE(http(dev.port(), "GET", "/about").body.find("<p>About the bakery</p>"),
            std::string::npos);
  EXPECT_EQ(dev.stop(), 0);
  const std::string& log = dev.err();
  // The message must appear twice, once at start-up and once after the save. The second search
  // starts after the first match.
  size_t first = log.find("Snips updated in plim/snips.json.\n");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("Snips updated in plim/snips.json.\n", first + 1), std::string::npos) << log;
}

TEST(Dev, SecondServerOnTheSameFolderIsRefused) {
  SiteFolder s(kSite);
  DevServer dev(s.root());
  ASSERT_TRUE(dev.ok()) << dev.err();
  // The second run happens while the first server is still up. Its message begins with this prefix
  // and goes on with more text.
  PlimResult second = RunPlim(Args({"dev", "-port", "0"}, s.root()));
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(
      second.err.rfind("plim: stop plim dev or the other pull for this site, then retry: ", 0), 0u)
      << second.err;
}

TEST(Dev, InvalidSiteStopsStartUp) {
  // A config with no app object stops start-up with exit 1 and a single error line.
  SiteFolder s(Files{{".plim.config.json", "{}"}});
  PlimResult r = RunPlim(Args({"dev", "-port", "0"}, s.root()));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "plim: .plim.config.json: app must be a JSON object\n");
}

}  // namespace
}  // namespace plim::e2e
