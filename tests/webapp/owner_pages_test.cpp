// The site's pages for a signed-in owner: rendered in owner mode with the editor's policy and
// the session renewed; visitors, stale sessions and other hosts get the visitor's page.
#include "webapp/owner_pages.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "editor/assets.h"
#include "httpd/recorder.h"
#include "site/load.h"
#include "support/code_mailbox.h"
#include "support/cookie_jar.h"
#include "support/site_folder.h"

namespace plim::webapp {
namespace {

using httpd::ResponseRecorder;
using testing::code_of;
using testing::CodeMailbox;
using testing::Files;
using testing::SiteFolder;

// The template prints "owner" and the admin's email only when app.current_admin is set, so "owner"
// in a body means owner mode was used. logo.txt is a plain file.
const Files kSite = {
    {".plim.config.json",
     R"({"app": {"site_name": "Nord"}, "admin": {"emails": ["ann@example.com"]}})"},
    {"site/index.html", "<p>{#if app.current_admin}owner {app.current_admin.email}{/if}home</p>"},
    {"site/logo.txt", "logo"},
};

// Builds a site from kSite and an editor handler with one admin email. Login codes go to mailbox_,
// and the cookies the editor sets are carried across requests in cookies_.
class OwnerPagesTest : public ::testing::Test {
 public:
  OwnerPagesTest() {
    // The session file is kept in plim/runtime, so the directory must exist before the editor uses
    // it.
    std::filesystem::create_directories(site_.root() + "/plim/runtime");
    auto p = site::load(site_.root());
    EXPECT_TRUE(p) << p.error().message();
    server_ = std::make_shared<devserver::Server>(*p, nullptr);
    editor::Options o;
    o.session_path = site_.root() + "/plim/runtime/sessions.json";
    o.emails = {"ann@example.com"};
    // Login codes are captured here, so sign_in can read them back.
    o.sender = mailbox_;
    o.local = true;
    // Returns the page unchanged, so a response body is the site's own rendered page.
    o.render = [](std::string_view page, const owner::PageValues&) -> Result<std::string> {
      return std::string(page);
    };
    editor_ = std::make_unique<editor::Handler>(o);
  }

  // target, raw_path and path are all set to the same value. Jar cookies are joined with "; ". A
  // POST gets an Origin matching the host and a form content type, as the editor's form checks
  // need.
  httpd::Request request(std::string method, std::string path, std::string body = "") {
    httpd::Request r;
    r.method = std::move(method);
    r.target = r.raw_path = r.path = std::move(path);
    r.host = host_;
    r.remote_addr = "127.0.0.1:5000";
    std::string cookie;
    for (const auto& [k, v] : cookies_) cookie += (cookie.empty() ? "" : "; ") + k + "=" + v;
    if (!cookie.empty()) r.headers.add("Cookie", cookie);
    if (r.method == "POST") {
      r.headers.add("Origin", "http://" + host_);
      r.headers.add("Content-Type", "application/x-www-form-urlencoded");
      r.content_length = body.size();
      r.body = httpd::string_body(std::move(body));
    }
    return r;
  }
  // Sends a request to the editor and stores any cookies it sets, so later requests carry them.
  ResponseRecorder admin(httpd::Request r) {
    ResponseRecorder w;
    editor_->serve_http(r, w);
    testing::keep_cookies(w, cookies_);
    return w;
  }
  // The GET sets plim_dev_login, whose value is also the CSRF token for both POSTs. The code is
  // taken from the last mail sent, and a 303 marks a successful sign-in.
  void sign_in() {
    admin(request("GET", "/admin"));
    std::string login = cookies_["plim_dev_login"];
    admin(request("POST", "/admin/code", "csrf=" + login + "&email=ann%40example.com"));
    auto done = admin(request("POST", "/admin/verify",
                              "csrf=" + login + "&code=" + code_of(mailbox_->messages().back())));
    ASSERT_EQ(done.code, 303);
  }
  // Uses serve_owner_or_visitor, which decides between the owner's page and the visitor's page.
  ResponseRecorder visit(std::string path = "/") {
    httpd::Request r = request("GET", std::move(path));
    ResponseRecorder w;
    serve_owner_or_visitor(*editor_, *server_, r, w);
    return w;
  }

  // These default member initializers run before the constructor body, so site_ and mailbox_ are
  // ready when the constructor uses them.
  SiteFolder site_{kSite};
  std::shared_ptr<CodeMailbox> mailbox_ = std::make_shared<CodeMailbox>();
  std::shared_ptr<devserver::Server> server_;
  std::unique_ptr<editor::Handler> editor_;
  std::map<std::string, std::string> cookies_;
  std::string host_ = "localhost:8080";
};

TEST_F(OwnerPagesTest, OwnersGetTheirPageAndEveryoneElseTheVisitorsPage) {
  // Before sign-in, the page is the visitor's.
  EXPECT_EQ(visit().body.find("owner"), std::string::npos);

  sign_in();
  auto w = visit();
  EXPECT_EQ(w.code, 200);
  EXPECT_NE(w.body.find("owner ann@example.com"), std::string::npos) << w.body;
  // The owner page's policy must allow the editor script by its full localhost URL, followed by
  // the toolbar script source.
  std::string policy(w.sent_headers.get("Content-Security-Policy"));
  EXPECT_NE(policy.find("script-src http://localhost:8080/admin/assets/editor.js" +
                        editor::assets().toolbar_script_source),
            std::string::npos)
      << policy;
  EXPECT_EQ(w.sent_headers.get("Cache-Control"), "private, no-store");
  EXPECT_EQ(w.sent_headers.get("X-Frame-Options"), "DENY");
  EXPECT_NE(std::string(w.sent_headers.get("Set-Cookie")).find("plim_dev_session="),
            std::string::npos)
      << "the page view did not renew the session";

  // A plain file is served without renewing the session.
  auto file = visit("/logo.txt");
  EXPECT_EQ(file.body, "logo");
  EXPECT_FALSE(file.sent_headers.has("Set-Cookie")) << "a file renewed the session";

  // Only the loopback host gets the owner page; a LAN address or a non-numeric port gets the
  // visitor's page.
  host_ = "192.168.1.20:8080";
  EXPECT_EQ(visit().body.find("owner"), std::string::npos)
      << "an owner page was served to a LAN address";
  host_ = "localhost:evil";
  EXPECT_EQ(visit().body.find("owner"), std::string::npos)
      << "an owner page was served to a Host with a port that is not digits";
  // Restores the loopback host for the remaining checks.
  host_ = "localhost:8080";

  // Swaps in an unknown 64-character session, then restores the real cookies.
  auto kept = cookies_;
  cookies_["plim_dev_session"] = std::string(64, 'a');
  EXPECT_EQ(visit().body.find("owner"), std::string::npos)
      << "a stale session cookie got the owner page";
  cookies_ = kept;

  // Replacing the session store with "[]" while signed in makes the page 503, still marked private
  // and no-store.
  std::ofstream(site_.root() + "/plim/runtime/sessions.json", std::ios::trunc) << "[]";
  auto broken = visit();
  EXPECT_EQ(broken.code, 503);
  EXPECT_EQ(broken.sent_headers.get("Cache-Control"), "private, no-store");
}

}  // namespace
}  // namespace plim::webapp
