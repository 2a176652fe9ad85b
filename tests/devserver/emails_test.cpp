// The site server renders emails from the project it serves, or reports its load error.
#include <gtest/gtest.h>

#include <filesystem>

#include "devserver/server.h"
#include "site/load.h"
#include "support/site_folder.h"

namespace plim::devserver {
namespace {

using plim::testing::Files;
using plim::testing::SiteFolder;

// The server renders the named email from its project's mailers, filling the given fields into the
// template inside the layout; after a failed reload it returns that load error instead of
// rendering.
TEST(Emails, ServerRendersFromItsProjectOrReportsItsLoadError) {
  SiteFolder s(Files{
      {".plim.config.json", R"({"app": {"site_name": "Studio"}})"},
      {"site/index.html", "<h1>Home</h1>"},
      {"mailers/main.layout.html", "<html><body>{slot}</body></html>\n"},
      {"mailers/sign-in.email.html", "<p>Code <b>{email.code}</b> for {email.host}</p>"},
      {"mailers/sign-in.email.txt", "Your sign-in code is {email.code}.\n"},
      {"mailers/contact.email.html", "<p>{email.name}: {email.message}</p>"},
      {"mailers/contact.email.txt", "{email.name}: {email.message}\n"},
  });
  auto p = site::load(s.root());
  ASSERT_TRUE(p.has_value()) << p.error().message();
  Server server(*p, nullptr);
  // The map's keys fill {email.code} and {email.host} in the template.
  auto m = server.render_email("sign-in", {{"code", "654321"}, {"host", "localhost"}});
  ASSERT_TRUE(m.has_value()) << m.error().message();
  EXPECT_NE(m->html.find("<b>654321</b> for localhost"), std::string::npos);

  // Without the layout the reload fails, and the later render reports that layout's path.
  std::filesystem::remove(s.root() + "/mailers/main.layout.html");
  EXPECT_FALSE(server.reload(s.root()).has_value());
  auto failed = server.render_email("sign-in", {{"code", "654321"}});
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message().find("mailers/main.layout.html"), std::string::npos);
}

}  // namespace
}  // namespace plim::devserver
