// The route table: which route a request reaches, what the gates and the method check refuse
// with, and what the quick path may answer.
#include "webapp/routes.h"

#include <gtest/gtest.h>

#include "httpd/recorder.h"
#include "support/local_get.h"
#include "webapp/app.h"

namespace plim::webapp {
namespace {

using httpd::HeaderSet;
using httpd::ResponseRecorder;

// Each handler answers with its name, so a case can tell which route answered.
httpd::Handler named(std::string name) {
  // Writes the route's name as the body, and the write result is ignored.
  return [name](httpd::Request&, httpd::ResponseWriter& w) { (void)w.write(name); };
}
// Returning true tells serve_quickly that this handler has answered.
httpd::QuickHandler quick_named(std::string name) {
  return [name](httpd::Request&, httpd::ResponseWriter& w) {
    (void)w.write(name);
    return true;
  };
}

// "/admin" matches exactly, so "/administrator" falls through to the catch-all "/" prefix. Only
// reload and site have quick handlers, and only the preview route is gated to loopback.
RouteTable table() {
  return RouteTable({
      {.path = "/_plim/email-preview/",
       .match = Match::kPrefix,
       .methods = "GET, HEAD",
       .gate = Gate::kLoopback,
       .headers = HeaderSet::kEmailPreview,
       .handler = named("preview")},
      {.path = "/_plim/contact",
       .methods = "POST",
       .not_allowed_text = "Please submit the contact form from the site.",
       .headers = HeaderSet::kContact,
       .handler = named("contact")},
      {.path = "/admin", .headers = HeaderSet::kAdminPage, .handler = named("editor")},
      {.path = "/admin/",
       .match = Match::kPrefix,
       .headers = HeaderSet::kAdminPage,
       .handler = named("editor")},
      {.path = "/_plim/reload",
       .headers = HeaderSet::kSitePage,
       .handler = named("reload"),
       .quick_handler = quick_named("quick reload")},
      {.path = "/",
       .match = Match::kPrefix,
       .gate = Gate::kVisitorOrOwner,
       .headers = HeaderSet::kSitePage,
       .handler = named("site"),
       .quick_handler = quick_named("quick site")},
  });
}

// The parts of a response the cases compare. A header that was not sent is compared as "".
struct Sent {
  int status;
  std::string body;
  std::string allow;
  std::string cache_control;
};

Sent serve(const App& app, httpd::Request r) {
  ResponseRecorder w;
  app.serve(r, w);
  return {w.code, w.body, std::string(w.sent_headers.get("Allow")),
          std::string(w.sent_headers.get("Cache-Control"))};
}

// Routing uses raw_path, so the escaped "/_plim/%72eload" reaches the site even though its decoded
// path is the reload counter's.
TEST(RouteTable, EachRequestReachesItsRouteOrTheRefusalOfItsGateOrMethod) {
  App app(table());
  struct Case {
    std::string name;
    std::string method;
    std::string path;
    std::string raw_path;  // "" means the same as path
    std::string host = "localhost:3000";
    std::string remote = "127.0.0.1:40000";
    Sent want;
  } cases[] = {
      {"a page", "GET", "/about", "", "localhost:3000", "127.0.0.1:1", {200, "site", "", ""}},
      {"a POST to a page goes to the site, which answers its own 405",
       "POST",
       "/about",
       "",
       "localhost:3000",
       "127.0.0.1:1",
       {200, "site", "", ""}},
      {"the reload counter",
       "GET",
       "/_plim/reload",
       "",
       "localhost:3000",
       "127.0.0.1:1",
       {200, "reload", "", ""}},
      {"an escaped spelling of the reload counter is a page path",
       "GET",
       "/_plim/reload",
       "/_plim/%72eload",
       "localhost:3000",
       "127.0.0.1:1",
       {200, "site", "", ""}},
      {"the editor", "GET", "/admin", "", "localhost:3000", "127.0.0.1:1", {200, "editor", "", ""}},
      {"below the editor",
       "POST",
       "/admin/page",
       "",
       "localhost:3000",
       "127.0.0.1:1",
       {200, "editor", "", ""}},
      {"a path that only starts like the editor's",
       "GET",
       "/administrator",
       "",
       "localhost:3000",
       "127.0.0.1:1",
       {200, "site", "", ""}},
      {"the contact form",
       "POST",
       "/_plim/contact",
       "",
       "localhost:3000",
       "127.0.0.1:1",
       {200, "contact", "", ""}},
      {"the contact form refuses GET with its own text",
       "GET",
       "/_plim/contact",
       "",
       "localhost:3000",
       "127.0.0.1:1",
       {405, "Please submit the contact form from the site.\n", "POST", "no-store"}},
      {"a preview for this machine",
       "GET",
       "/_plim/email-preview/abc",
       "",
       "localhost:3000",
       "127.0.0.1:1",
       {200, "preview", "", ""}},
      {"a preview asked from another machine",
       "GET",
       "/_plim/email-preview/abc",
       "",
       "localhost:3000",
       "10.0.0.2:1",
       {404, "404 page not found\n", "", "private, no-store"}},
      {"a preview asked with a foreign Host",
       "GET",
       "/_plim/email-preview/abc",
       "",
       "example.com",
       "127.0.0.1:1",
       {404, "404 page not found\n", "", "private, no-store"}},
      {"a preview asked with a Host whose port is not digits",
       "GET",
       "/_plim/email-preview/abc",
       "",
       "localhost:evil",
       "127.0.0.1:1",
       {404, "404 page not found\n", "", "private, no-store"}},
      {"a preview asked with a Host that lists another name",
       "GET",
       "/_plim/email-preview/abc",
       "",
       "localhost:3000,evil.com",
       "127.0.0.1:1",
       {404, "404 page not found\n", "", "private, no-store"}},
      {"a POST to a preview",
       "POST",
       "/_plim/email-preview/abc",
       "",
       "localhost:3000",
       "127.0.0.1:1",
       {405, "Method not allowed\n", "GET, HEAD", "private, no-store"}},
  };
  // Each case starts from a local GET and then overrides the method, raw_path, host and remote
  // address.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httpd::Request r = testing::local_get(c.path);
    r.method = c.method;
    r.raw_path = c.raw_path.empty() ? c.path : c.raw_path;
    r.host = c.host;
    r.remote_addr = c.remote;
    Sent got = serve(app, std::move(r));
    EXPECT_EQ(got.status, c.want.status);
    EXPECT_EQ(got.body, c.want.body);
    EXPECT_EQ(got.allow, c.want.allow);
    // Cache-Control is compared only for refusals, the 404s and 405s.
    if (c.want.status >= 400) {
      EXPECT_EQ(got.cache_control, c.want.cache_control);
    }
  }
}

// With no route matched, the answer is the plain 404 text with nosniff.
TEST(RouteTable, NoRouteIsPlainNotFound) {
  App app(RouteTable({{.path = "/only", .handler = named("only")}}));
  ResponseRecorder w;
  httpd::Request r = testing::local_get("/other");
  app.serve(r, w);
  EXPECT_EQ(w.code, 404);
  EXPECT_EQ(w.body, "404 page not found\n");
  EXPECT_EQ(w.sent_headers.get("X-Content-Type-Options"), "nosniff");
}

// The quick path answers only routes with a quick handler, and declines pages that carry a cookie,
// since the visitor could be the owner.
TEST(RouteTable, TheQuickPathAnswersOnlyQuickRoutesForRequestsThatNeedNoOwner) {
  App app(table());
  struct Case {
    std::string name;
    std::string method;
    std::string path;
    std::string cookie;
    std::string want;  // "" when the quick path declines
  } cases[] = {
      {"a visitor's page", "GET", "/about", "", "quick site"},
      {"a page with a cookie may be an owner's", "GET", "/about", "plim_dev_session=x", ""},
      {"the reload counter with a cookie", "GET", "/_plim/reload", "a=b", "quick reload"},
      {"the editor", "GET", "/admin", "", ""},
      {"the editor's files", "GET", "/admin/assets/editor.js", "", ""},
      {"the contact form", "POST", "/_plim/contact", "", ""},
      {"a preview", "GET", "/_plim/email-preview/abc", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httpd::Request r = testing::local_get(c.path);
    r.method = c.method;
    // A cookie makes the site page decline but not the reload counter.
    if (!c.cookie.empty()) r.headers.set("Cookie", c.cookie);
    ResponseRecorder w;
    bool answered = app.serve_quickly(r, w);
    // The quick path answers exactly when the case expects a body.
    EXPECT_EQ(answered, !c.want.empty());
    EXPECT_EQ(w.body, c.want);
    // A decline must leave the response untouched, with status still 0, so the worker path can
    // answer it.
    if (!answered) {
      EXPECT_EQ(w.code, 0) << "the quick path wrote and declined";
    }
  }
}

// Requests with a body are declined on the quick path.
TEST(RouteTable, TheQuickPathLeavesRequestsWithABodyToTheWorkers) {
  App app(table());
  httpd::Request r = testing::local_get("/about");
  r.content_length = 5;
  ResponseRecorder w;
  EXPECT_FALSE(app.serve_quickly(r, w));
  EXPECT_EQ(w.code, 0);
}

// Names match whole and case-sensitively, and an empty list allows no method.
TEST(Allows, MethodListsMatchWholeNames) {
  EXPECT_TRUE(allows("GET, HEAD", "HEAD"));
  EXPECT_TRUE(allows("POST", "POST"));
  EXPECT_FALSE(allows("GET, HEAD", "GE"));
  EXPECT_FALSE(allows("GET, HEAD", "get"));
  EXPECT_FALSE(allows("", "GET"));
}

}  // namespace
}  // namespace plim::webapp
