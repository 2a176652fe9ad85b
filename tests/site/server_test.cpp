// What the site server answers on the HTTP server's quick path and what it leaves to workers.
#include "site/server.h"

#include <gtest/gtest.h>

#include "httpd/recorder.h"
#include "httpd/request.h"
#include "site/load.h"
#include "support/local_get.h"
#include "support/site_folder.h"

namespace plim::site {
namespace {

using plim::testing::Files;
using plim::testing::local_get;
using plim::testing::SiteFolder;

// Small.txt holds exactly kQuickAnswerLimit bytes and large.txt one byte more, so the quick path's
// cut-off falls between them. The missing route still gets an answer on the quick path, a 404.
TEST(SiteServer, QuickPathAnswersWhatItCanHoldInMemory) {
  const size_t limit = Server::kQuickAnswerLimit;
  SiteFolder s(Files{
      {".plim.config.json", R"({"app": {}})"},
      {"site/index.html", "<h1>home</h1>"},
      {"site/small.txt", std::string(limit, 's')},
      {"site/large.txt", std::string(limit + 1, 'l')},
  });
  auto p = Load(s.root());
  ASSERT_TRUE(p) << p.error().message();
  // Each path is served through ServeQuickly alone; a false return means the request is left for a
  // worker.
  Server server(*p, nullptr, true);
  struct Case {
    std::string path;
    bool quick;
    int status;
  } cases[] = {
      {"/", true, 200},
      {"/small.txt", true, 200},
      {"/missing", true, 404},
      {"/large.txt", false, 0},
  };
  for (const auto& c : cases) {
    httpd::Request r = local_get(c.path);
    httpd::ResponseRecorder w;
    EXPECT_EQ(server.ServeQuickly(r, w), c.quick) << c.path;
    EXPECT_EQ(w.code, c.status) << c.path;
    // A declined request must leave the recorder untouched, with code 0 and an empty body, so that
    // the worker can still write the whole response.
    if (!c.quick) {
      EXPECT_EQ(w.body, "") << c.path;
    }
  }
}

}  // namespace
}  // namespace plim::site
