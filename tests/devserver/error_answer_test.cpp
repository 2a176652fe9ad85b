// Error answers: which page answers an error, its headers, and the development page's advice,
// chosen by the kind of error a broken site produces.
#include "devserver/error_answer.h"

#include <gtest/gtest.h>

#include "devserver/dev_error.h"
#include "devserver/server.h"
#include "httpd/recorder.h"
#include "site/load.h"
#include "support/local_get.h"
#include "support/site_folder.h"

namespace plim::devserver {
namespace {

using plim::testing::Files;
using plim::testing::local_get;
using plim::testing::SiteFolder;

// The context fields are production, local and site_page, in that order; a text reason gives kText
// whatever the context, production never gives the development page, and a local 404 gets the
// site's own page when it exists.
TEST(ErrorAnswer, ChoosesThePage) {
  struct Case {
    HttpError e;
    ErrorPageContext c;
    ErrorPage want;
  } cases[] = {
      {{404, {}, {}}, {false, true, true}, ErrorPage::kSite},  // missing pages look real
      {{404, {}, {}}, {false, true, false}, ErrorPage::kPlain},
      {{405, {}, {}}, {false, true, false}, ErrorPage::kDevelopment},
      {{500, Error("x"), {}}, {false, true, true}, ErrorPage::kDevelopment},
      {{500, Error("x"), {}}, {false, false, true}, ErrorPage::kSite},  // a remote browser
      {{500, Error("x"), {}}, {false, false, false}, ErrorPage::kPlain},
      {{500, Error("x"), {}}, {true, true, true}, ErrorPage::kSite},  // production
      {{405, {}, {}}, {true, true, false}, ErrorPage::kPlain},
      {{503, std::nullopt, "busy"}, {false, true, true}, ErrorPage::kText},
      {{503, std::nullopt, "busy"}, {true, false, false}, ErrorPage::kText},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_error_page(c.e, c.c), c.want)
        << c.e.status << " production=" << c.c.production << " local=" << c.c.local
        << " site_page=" << c.c.site_page;
  }
}

// The good site has its own 404 and 500 pages, so the table can tell them from built-in pages.
const Files kGoodSite = {
    {".plim.config.json", R"({"app": {}})"},
    {"site/index.html", "<h1>home</h1>"},
    {"site/_404.html", "<h1>our 404</h1>"},
    {"site/_500.html", "<h1>our 500</h1>"},
};

// A server whose last good project is kGoodSite and, when `broken`, whose last load failed.
struct Fixture {
  // An unclosed {#if} makes this folder fail to load.
  SiteFolder good{kGoodSite, "good"};
  SiteFolder bad{
      Files{{".plim.config.json", R"({"app": {}})"}, {"site/index.html", "{#if app.x}open"}},
      "bad"};
  // The log lambda captures this, so a Fixture must stay where it was built.
  std::unique_ptr<Server> server;
  std::vector<std::string> log;

  // The failed reload leaves the server on the good project while remembering the load error for
  // later answers.
  Fixture(bool production, bool broken) {
    auto p = site::load(good.root());
    EXPECT_TRUE(p) << p.error().message();
    server = std::make_unique<Server>(
        *p, [this](std::string_view line) { log.emplace_back(line); }, production);
    if (broken) {
      EXPECT_FALSE(server->reload(bad.root()));
    }
  }
};

TEST(ErrorAnswer, RendersTheChosenPageWithItsHeaders) {
  struct Case {
    bool production, broken, local;
    std::string method, path;
    int status;
    std::string body_has;
    bool dev_headers;  // the development page's CSP and referrer policy
  } cases[] = {
      {false, false, true, "GET", "/missing", 404, "<h1>our 404</h1>", false},
      {false, false, true, "GET", "/a/../b", 404, "<h1>our 404</h1>", false},
      {false, false, true, "POST", "/", 405, "This address doesn\u2019t accept", true},
      {true, false, true, "POST", "/", 405, "<h1>Method Not Allowed</h1>", false},
      {false, true, true, "GET", "/", 500, "Close this conditional", true},
      {false, true, false, "GET", "/", 500, "<h1>our 500</h1>", false},
      {true, true, true, "GET", "/", 500, "<h1>our 500</h1>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + (c.broken ? " broken" : "") +
                 (c.production ? " production" : "") + (c.local ? " local" : " remote"));
    Fixture f(c.production, c.broken);
    // local_get makes a request from a local address; replacing remote_addr makes the browser
    // remote.
    httpd::Request r = local_get(c.path);
    r.method = c.method;
    if (!c.local) r.remote_addr = "192.0.2.7:40000";
    httpd::ResponseRecorder w;
    f.server->serve_http(r, w);
    EXPECT_EQ(w.code, c.status);
    EXPECT_NE(w.body.find(c.body_has), std::string::npos) << w.body;
    // Every answer, whichever page, is HTML with nosniff; only the development page adds a CSP and
    // the no-referrer policy.
    EXPECT_EQ(w.sent_headers.get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(w.sent_headers.get("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(w.sent_headers.has("Content-Security-Policy"), c.dev_headers);
    EXPECT_EQ(w.sent_headers.get("Referrer-Policy"),
              c.dev_headers ? "no-referrer" : "strict-origin-when-cross-origin");
    // Allow appears only on 405 answers.
    EXPECT_EQ(w.sent_headers.get("Allow"), c.status == 405 ? "GET, HEAD" : "");
    // The reload script is in every non-production page, site pages included.
    EXPECT_EQ(w.body.find("location.reload()") != std::string::npos, !c.production);
    // No header may be set twice, even where the page choice sets headers in several steps.
    for (const auto& f : w.sent_headers.fields()) {
      EXPECT_EQ(w.sent_headers.values(f.first).size(), 1u) << f.first << " set twice";
    }
    // Only the 500 answer, served while the last load failed, logs a page error line, and it must
    // be the first line.
    bool logged_error = !f.log.empty() && f.log.front().starts_with("Page error: GET /: ");
    EXPECT_EQ(logged_error, c.status == 500);
  }
}

// The advice on the development page follows the kind of the load error, wherever the error
// was wrapped on its way up.
TEST(ErrorAnswer, HintFollowsTheKindOfError) {
  struct Case {
    std::string name;
    Files files;
    std::string hint;  // the beginning of the advice
  } cases[] = {
      {"unclosed if", {{"site/index.html", "<p>{#if app.x}open</p>"}}, "Close this conditional"},
      {"unclosed unless",
       {{"site/_nav.html", "{#unless app.x}"}, {"site/index.html", "{render nav}"}},
       "Close this conditional"},
      {"unclosed each", {{"site/index.html", "{#each app.x as y}"}}, "Check the error below"},
      {"config JSON", {{".plim.config.json", R"({"app": {},})"}}, "Check the JSON file"},
      {"config shape", {{".plim.config.json", R"({"app": []})"}}, "Check the JSON file"},
      {"missing partial", {{"site/index.html", "{render footer}"}}, "Check the partial"},
      {"missing layout",
       {{"site/index.html", "<!-- plim\nlayout: /x.layout.html\n-->\nhi"}},
       "Check the leading plim settings comment"},
      {"unknown setting",
       {{"site/index.html", "<!-- plim\ntitle: x\n-->\nhi"}},
       "Check the leading plim settings comment"},
      {"slot outside a layout",
       {{"site/index.html", "{slot}"}},
       "Check the leading plim settings comment"},
      {"error in a layout file",
       {{"site/main.layout.html", "<main>{slot}</main><p>{a b}</p>"}},
       "Check the leading plim settings comment"},
      {"route collision",
       {{"site/about.html", "a"}, {"site/about/index.html", "b"}},
       "Two HTML files map to the same URL"},
      {"nested snips",
       {{"site/index.html", "<div snip><p snip>x</p></div>"}},
       "Editable snip regions cannot be nested"},
      {"unclosed snip",
       {{"site/index.html", "<div snip>x"}},
       "Editable snip regions cannot be nested"},
      {"unsupported expression",
       {{"site/index.html", "<p>{a b}</p>"}},
       "Check the template expression"},
      {"unclosed directive",
       {{"site/index.html", "<p>{app.x</p>"}},
       "Check the template expression"},
      {"directive in a snip",
       {{"site/index.html", "<p snip>Price {1}</p>"}},
       "Check the template expression"},
      // A file name holding a keyword does not change the advice.
      {"keyword in a file name",
       {{"site/layout-notes.html", "<p>{#each app.x as y}</p>"}},
       "Check the error below"},
  };
  // Each case starts from a valid config and home page, overrides or adds its files, must fail to
  // load, and the hint must begin with the expected advice.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Files files = {{".plim.config.json", R"({"app": {}})"}, {"site/index.html", "home"}};
    for (const auto& [path, text] : c.files) {
      // Removing the default with the same path first makes the case's file replace it rather than
      // sit beside it.
      std::erase_if(files, [&](const auto& f) { return f.first == path; });
      files.emplace_back(path, text);
    }
    SiteFolder s(files);
    auto p = site::load(s.root());
    ASSERT_FALSE(p) << "the site loaded";
    // On failure the load message and the whole hint are printed to show which advice was chosen.
    EXPECT_TRUE(dev_error_hint(p.error()).starts_with(c.hint)) << p.error().message() << "\n"
                                                               << dev_error_hint(p.error());
  }
}

}  // namespace
}  // namespace plim::devserver
