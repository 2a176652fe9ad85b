// The starter site through the owner hooks: its sign-in pages render, and a page served for
// a signed-in owner carries the request token and the toolbar with its icons.
#include <gtest/gtest.h>

#include "devserver/server.h"
#include "httpd/recorder.h"
#include "site/load.h"
#include "starter/files.h"
#include "support/local_get.h"
#include "support/temp_dir.h"

namespace plim::devserver {
namespace {

using plim::testing::local_get;
using plim::testing::TempDir;

// Writes each starter file into dir and loads the folder. A failure is reported with EXPECT and a
// null result, because a helper that returns a value cannot use ASSERT; callers then stop on
// ASSERT_TRUE(p).
std::shared_ptr<const site::Project> load_starter(const TempDir& dir, bool example) {
  for (const starter::File& f : starter::SiteFiles(example)) dir.write(f.path, f.bytes);
  auto p = site::load(dir.path());
  EXPECT_TRUE(p) << p.error().message();
  return p ? *p : nullptr;
}

TEST(StarterOwner, SignInPagesRender) {
  TempDir dir;
  auto p = load_starter(dir, false);
  ASSERT_TRUE(p);
  // The clean starter, without example content, already holds the admin pages.
  Server server(p, nullptr);
  struct Case {
    std::string page;
    std::map<std::string, std::string> values;
    std::vector<std::string> want;
  } cases[] = {
      {"login",
       {{"csrf", "t0k"}},
       {"<title>Admin | ", "Sign in to ", "action=\"/admin/code\"", "name=\"csrf\" value=\"t0k\"",
        "Send sign-in code"}},
      {"verify",
       {{"csrf", "t0k"}, {"message", "That code is invalid or expired."}},
       {"Check your email", "action=\"/admin/verify\"", "That code is invalid or expired.",
        "autocomplete=\"one-time-code\""}},
      {"setup",
       {{"instructions", "Email is not configured yet.\n\nplim email"}},
       {"Sign-in needs setting up", "Email is not configured yet.\n\nplim email"}},
      {"error", {{"message", "Saving failed."}, {"draft", "<b>"}}, {"Saving failed.", "&lt;b&gt;"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    auto html = server.render_admin(c.page, c.values);
    ASSERT_TRUE(html) << html.error().message();
    // Each expected piece is looked for as a substring, so markup around it may change freely.
    for (const std::string& want : c.want) EXPECT_NE(html->find(want), std::string::npos) << want;
    // Sign-in pages are rendered without an owner, so neither the toolbar nor a sign-out link may
    // appear.
    EXPECT_EQ(html->find("plim-owner-root"), std::string::npos) << "no owner toolbar";
    EXPECT_EQ(html->find("Sign out"), std::string::npos) << "no owner signed in";
  }
}

TEST(StarterOwner, PagesForASignedInOwnerCarryTheTokenAndTheToolbar) {
  // Both starter variants must load without warnings and serve every route to a signed-in owner.
  for (bool example : {false, true}) {
    SCOPED_TRACE(example ? "example site" : "clean site");
    TempDir dir;
    auto p = load_starter(dir, example);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->warnings.empty()) << p->warnings.front();
    Server server(p, nullptr);
    const site::Owner owner{"ann@example.com", std::string(64, 'c')};
    for (const std::string& route : p->routes()) {
      SCOPED_TRACE(route);
      httpd::Request r = local_get(route);
      httpd::ResponseRecorder w;
      server.serve_owner(r, w, &owner);
      ASSERT_EQ(w.code, 200) << w.body.substr(0, 400);
      const std::string& html = w.body;
      EXPECT_NE(html.find("<meta name=\"csrf-token\" content=\"" + owner.csrf + "\">"),
                std::string::npos);
      EXPECT_NE(html.find("<div id=\"plim-owner-root\" data-email=\"ann@example.com\""),
                std::string::npos);
      // The formatting buttons' icons are inlined from the starter's icon cache.
      size_t link = html.find("id=\"link\"");
      ASSERT_NE(link, std::string::npos);
      // The svg must begin right after the first '>' that follows the id, so the icon is inlined
      // as the element's first content.
      EXPECT_EQ(html.find("<svg", link), html.find('>', link) + 1) << html.substr(link, 200);
      // Owner pages carry neither the admin link nor the live-reload script.
      EXPECT_EQ(html.find("href=\"/admin\">Admin</a>"), std::string::npos);
      EXPECT_EQ(html.find("/_plim/reload"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace plim::devserver
