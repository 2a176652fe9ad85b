// The site server's hooks for the owner editor: sign-in pages, owner settings and pages
// served for a signed-in owner.
#include <gtest/gtest.h>

#include "devserver/server.h"
#include "httpd/recorder.h"
#include "site/load.h"
#include "site/snip_queries.h"
#include "support/local_get.h"
#include "support/site_folder.h"

namespace plim::devserver {
namespace {

using plim::testing::Files;
using plim::testing::local_get;
using plim::testing::SiteFolder;

// The owner email is written in mixed case and is read back lowercased. The main layout shows the
// owner's csrf token, email, editing version and revision only when an owner is signed in, and
// each admin page uses the admin layout instead.
const Files kSite = {
    {".plim.config.json",
     R"({"app": {"site_name": "Nord"}, "admin": {"emails": ["Ann@Example.com"], "session_idle_days": 7}})"},
    {"plim/snips.json",
     R"({"pages": {"/": {"snips": {"Kd3mX7qP1v": {"content": "Hello"}}}}, "shared": {"snips": {}}})"},
    {"site/main.layout.html",
     "<head>{#if app.current_admin}<meta name=\"csrf-token\" "
     "content=\"{app.current_admin.csrf_token}\">{/if}</head>"
     "<body>{#if app.current_admin}[{app.current_admin.email}|{app.current_admin.version}|"
     "{app.current_admin.revision}]{/if}{slot}</body>"},
    {"site/index.html", "<h1>{snip Kd3mX7qP1v}</h1><p>{admin.email}</p>"},
    {"site/logo.txt", "logo"},
    {"site/admin.layout.html", "<title>Admin | {app.site_name}</title><main>{slot}</main>"},
    {"site/admin/index.html",
     "<!-- plim\nlayout: /admin.layout.html\n-->\nsign in {page.path} csrf={admin.csrf}"},
    {"site/admin/code.html",
     "<!-- plim\nlayout: /admin.layout.html\n-->\ncode {#if admin.message}<p "
     "role=\"status\">{admin.message}</p>{/if}"},
    {"site/admin/error.html", "<!-- plim\nlayout: /admin.layout.html\n-->\nerror {admin.draft}"},
};

// render_admin maps a page name to a file under site/admin: login to index.html, verify to
// code.html and error to error.html. The files' own names, such as index or code, are unknown
// pages, and setup's file is absent, so it fails with a message naming that file.
TEST(RenderAdmin, PagesMapToTheirTemplates) {
  SiteFolder s(kSite);
  auto p = site::load(s.root());
  ASSERT_TRUE(p) << p.error().message();
  Server server(*p, nullptr);
  struct Case {
    std::string page;
    std::map<std::string, std::string> values;
    std::string want;  // the page, or the error text
    bool ok = true;
  } cases[] = {
      {"login",
       {{"csrf", "t0k"}},
       "<title>Admin | Nord</title><main>\nsign in /admin csrf=t0k</main>"},
      {"verify",
       {{"message", "That code is <invalid>."}},
       "<title>Admin | Nord</title><main>\ncode <p role=\"status\">That code is "
       "&lt;invalid&gt;.</p>"
       "</main>"},
      {"verify", {}, "<title>Admin | Nord</title><main>\ncode </main>"},
      {"error", {{"draft", "a & b"}}, "<title>Admin | Nord</title><main>\nerror a &amp; b</main>"},
      {"setup",
       {},
       "missing admin/setup.html; copy the admin directory from a fresh Plim site",
       false},
      {"index", {}, "unknown admin page", false},
      {"code", {}, "unknown admin page", false},
      {"", {}, "unknown admin page", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    // Values are inserted escaped, as the < in the verify message and the & in the draft show.
    auto html = server.render_admin(c.page, c.values);
    // ok decides which side of the result is compared, so a failing page is checked by its error
    // text.
    ASSERT_EQ(bool(html), c.ok);
    EXPECT_EQ(html ? *html : html.error().message(), c.want);
  }
}

TEST(RenderAdmin, OwnerSettingsAndPagesComeFromTheLastGoodLoadUnlessTheSiteIsInvalid) {
  SiteFolder s(kSite);
  auto p = site::load(s.root());
  ASSERT_TRUE(p) << p.error().message();
  Server server(*p, nullptr);
  auto settings = server.admin_settings();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->emails, std::vector<std::string>{"ann@example.com"});
  EXPECT_EQ(settings->session_idle_days, 7);

  // An unclosed if block in one admin page makes the reload fail; from then on both admin hooks
  // return that load error rather than the settings or pages of the earlier good load.
  s.tmp().write("my-site/site/admin/code.html", "{#if x}");
  ASSERT_FALSE(server.reload(s.root()));
  auto html = server.render_admin("login", {});
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error().message(), "admin/code.html:1: unclosed if block; expected {/if}");
  settings = server.admin_settings();
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().message(), html.error().message());
}

TEST(ServeOwner, RendersTheOwnerValuesAndCarriesThePageFields) {
  SiteFolder s(kSite);
  auto p = site::load(s.root());
  ASSERT_TRUE(p) << p.error().message();
  // The page shows this value after publish, so the version comes from the loaded project and not
  // from the revision.
  const std::string version = site::editing_version(**p);
  Server server(*p, nullptr);
  server.publish(*p);  // revision 1

  site::Owner owner{"ann@example.com", std::string(64, 'c')};
  httpd::Headers fields;
  // Fields passed to serve_owner reach the page's answer, both a set header and an added one.
  fields.set("Content-Security-Policy", "script-src 'self'");
  fields.add("Set-Cookie", "plim_dev_session=x");
  httpd::Request r = local_get("/");
  httpd::ResponseRecorder w;
  server.serve_owner(r, w, &owner, fields);
  EXPECT_EQ(w.code, 200);
  // The revision header carries the number that was published.
  EXPECT_EQ(w.sent_headers.get("X-Plim-Dev-Revision"), "1");
  EXPECT_EQ(w.sent_headers.get("Cache-Control"), "no-store");
  EXPECT_EQ(w.sent_headers.get("Content-Security-Policy"), "script-src 'self'");
  EXPECT_EQ(w.sent_headers.get("Set-Cookie"), "plim_dev_session=x");
  const std::string page = "<head><meta name=\"csrf-token\" content=\"" + owner.csrf +
                           "\"></head><body>[" + owner.email + "|" + version +
                           "|1]<h1><!--snip-start:Kd3mX7qP1v-->Hello<!--snip-end:Kd3mX7qP1v--></h1>"
                           "<p>ann@example.com</p></body>";
  // The snip content is wrapped in start and end markers carrying its id, and index.html's
  // admin.email is filled with the owner's address.
  EXPECT_EQ(w.body, page) << "no reload script in owner mode";

  // Without a signed-in owner the page is still an owner-mode preview, with no owner values.
  httpd::ResponseRecorder anonymous;
  // With no owner the layout's if blocks render empty and admin.email is blank.
  server.serve_owner(r, anonymous, nullptr);
  EXPECT_EQ(
      anonymous.body,
      "<head></head><body><h1><!--snip-start:Kd3mX7qP1v-->Hello<!--snip-end:Kd3mX7qP1v--></h1>"
      "<p></p></body>");
  // is_page is true for a rendered route and false for a plain asset.
  EXPECT_TRUE(server.is_page("/"));
  EXPECT_FALSE(server.is_page("/logo.txt"));
}

TEST(ServeOwner, KeptPagesBelongToTheirOwnerTokenAndRevision) {
  SiteFolder s(kSite);
  auto p = site::load(s.root());
  ASSERT_TRUE(p) << p.error().message();
  Server server(*p, nullptr);
  // Renders / for one owner, or none, and returns the body.
  auto view = [&](const site::Owner* owner) {
    httpd::Request r = local_get("/");
    httpd::ResponseRecorder w;
    server.serve_owner(r, w, owner);
    return w.body;
  };
  const site::Owner ann{"ann@example.com", std::string(64, 'a')};
  const site::Owner ann_again{"ann@example.com", std::string(64, 'b')};
  const site::Owner bob{"bob@example.com", std::string(64, 'a')};
  const std::string first = view(&ann);
  // Serving the same owner twice gives the same page.
  EXPECT_EQ(view(&ann), first);
  struct Case {
    std::string name;
    const site::Owner* owner;
    std::string must_hold;
  } cases[] = {
      {"another session token", &ann_again, std::string(64, 'b')},
      {"another owner", &bob, "bob@example.com"},
      {"no owner", nullptr, "<head></head>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A different token, a different owner, or no owner each gets a page with its own values, so a
    // kept page is never served to another.
    EXPECT_NE(view(c.owner).find(c.must_hold), std::string::npos);
  }
  // Publishing moves to revision 1, and the next page for ann shows it, so a page kept from before
  // is not reused.
  server.publish(*p);
  EXPECT_NE(view(&ann).find("|1]"), std::string::npos) << "a page kept from the last revision";
}

TEST(ServeOwner, OtherRequestsAreAnsweredAsForVisitors) {
  SiteFolder s(kSite);
  auto p = site::load(s.root());
  ASSERT_TRUE(p) << p.error().message();
  Server server(*p, nullptr);
  httpd::Headers fields;
  // A field that must reach only owner pages, never these other answers.
  fields.set("X-Owner-Only", "1");
  struct Case {
    std::string method, path;
    int status;
    std::string body;  // a prefix of the body
  } cases[] = {
      {"GET", "/logo.txt", 200, "logo"},
      {"GET", "/_plim/reload", 200, "0"},
      {"GET", "/missing", 404, ""},
      {"POST", "/", 405, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    httpd::Request r = local_get(c.path);
    // local_get builds a GET; the method is overwritten for the POST case.
    r.method = c.method;
    httpd::ResponseRecorder w;
    server.serve_owner(r, w, nullptr, fields);
    EXPECT_EQ(w.code, c.status);
    EXPECT_TRUE(w.body.starts_with(c.body)) << w.body.substr(0, 80);
    // None of these answers carries the revision header or the owner fields.
    EXPECT_FALSE(w.headers().has("X-Plim-Dev-Revision"));
    EXPECT_FALSE(w.sent_headers.has("X-Owner-Only")) << "a page's fields on another answer";
  }

  // In production the owner page carries no revision header and an empty revision value.
  Server production(*p, nullptr, true);
  site::Owner owner{"ann@example.com", "x"};
  httpd::Request r = local_get("/");
  httpd::ResponseRecorder w;
  production.serve_owner(r, w, &owner);
  EXPECT_EQ(w.code, 200);
  EXPECT_FALSE(w.headers().has("X-Plim-Dev-Revision"));
  // The editing version is followed by an empty revision between the bar and the bracket.
  EXPECT_NE(w.body.find("|" + site::editing_version(**p) + "|]"), std::string::npos) << w.body;
}

}  // namespace
}  // namespace plim::devserver
