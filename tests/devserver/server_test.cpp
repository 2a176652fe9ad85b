// What the site server answers on the HTTP server's quick path and what it leaves to workers.
#include "devserver/server.h"

#include <gtest/gtest.h>

#include "httpd/recorder.h"
#include "httpd/request.h"
#include "site/load.h"
#include "support/local_get.h"
#include "support/site_folder.h"

namespace plim::devserver {
namespace {

using plim::testing::Files;
using plim::testing::local_get;
using plim::testing::SiteFolder;

TEST(SiteServer, QuickPathAnswersOnlyWhatIsInMemory) {
  const size_t limit = Server::kQuickAnswerLimit;
  SiteFolder s(Files{
      {".plim.config.json", R"({"app": {}})"},
      {"site/index.html", "<h1>home</h1>"},
      {"site/small.txt", std::string(limit, 's')},
      {"site/large.txt", std::string(limit + 1, 'l')},
  });
  auto p = site::load(s.root());
  ASSERT_TRUE(p) << p.error().message();
  Server server(*p, nullptr);
  struct Case {
    std::string method, path;
    bool quick;
    int status;  // of the quick answer
    std::string range = "";
  } cases[] = {
      {"GET", "/", false, 0},  // not rendered yet
      {"GET", "/_plim/reload", true, 200},
      {"GET", "/small.txt", true, 200},
      {"HEAD", "/small.txt", true, 200},
      {"GET", "/large.txt", false, 0},
      {"GET", "/missing", false, 0},  // the 404 page is rendered
      {"POST", "/small.txt", false, 0},
      {"GET", "/small.txt", false, 0, "bytes=0-0,2-2,4-4"},  // parts outgrow the file
  };
  for (const auto& c : cases) {
    httpd::Request r = local_get(c.path);
    r.method = c.method;
    if (!c.range.empty()) r.headers.set("Range", c.range);
    httpd::ResponseRecorder w;
    EXPECT_EQ(server.serve_quickly(r, w), c.quick) << c.method << " " << c.path;
    EXPECT_EQ(w.code, c.status) << c.method << " " << c.path;
    if (!c.quick) {
      EXPECT_EQ(w.body, "") << c.path;
    }
  }

  // Once a worker has rendered the page, the quick path answers it from memory.
  httpd::Request home = local_get("/");
  httpd::ResponseRecorder rendered;
  server.serve_http(home, rendered);
  httpd::ResponseRecorder quick;
  EXPECT_TRUE(server.serve_quickly(home, quick));
  EXPECT_EQ(quick.code, 200);
  EXPECT_EQ(quick.body, rendered.body);
  EXPECT_NE(quick.body.find("<h1>home</h1>"), std::string::npos);
}

}  // namespace
}  // namespace plim::devserver
