// plim dev's contact form end to end: the starter site's own form posted to the real binary,
// delivered to a stand-in of the mail provider on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "contact/visitor.h"
#include "e2e/dev_server.h"
#include "e2e/run_plim.h"
#include "support/environment.h"
#include "support/read_file.h"
#include "support/resend_standin.h"
#include "support/temp_dir.h"

namespace plim::e2e {
namespace {

using contact::testing::Reply;
using contact::testing::visit;
using contact::testing::Visit;
using plim::testing::Environment;
using plim::testing::ResendStandIn;
using plim::testing::TempDir;

// A starter site (plim new --starter) with the contact form sent to `to`, and the email
// preview off unless `preview`.
std::string starter_site(const TempDir& tmp, const std::string& to, bool preview) {
  PlimResult made = RunPlim(Args({"new", "--starter", "studio", "--skip-git"}, tmp.path()));
  EXPECT_EQ(made.exit_code, 0) << made.err;
  std::string root = tmp / "studio";
  std::string config = plim::testing::read_file(root + "/.plim.config.json");
  auto swap = [&config](const std::string& from, const std::string& into) {
    size_t at = config.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) config.replace(at, from.size(), into);
  };
  swap("\"to\": \"\"", "\"to\": \"" + to + "\"");
  if (!preview) swap("\"email_preview\": true", "\"email_preview\": false");
  tmp.write("studio/.plim.config.json", config);
  return root;
}

// The form fields of the starter's contact page, filled in.
std::string filled_form(const std::string& message) {
  return "name=Ada+Lovelace&email=ada%40example.net&message=" + message + "&website=";
}

TEST(DevContact, StarterFormIsDeliveredAndRedirectsToTheThankYouPage) {
  ResendStandIn provider;
  ASSERT_TRUE(provider.ok());
  Environment env;
  env.set("PLIM_RESEND_API_URL", provider.url());
  env.set("RESEND_API_KEY", "re_test_0123456789");
  env.set("PLIM_EMAIL_FROM", "hello@example.com");
  env.set("PLIM_EMAIL_NAME", "");
  TempDir tmp;
  std::string root = starter_site(tmp, "owner@example.org", false);
  DevServer dev(root);
  ASSERT_TRUE(dev.ok()) << dev.err();

  // The page the visitor fills in posts to the handler with the fields it reads.
  HttpAnswer page = http(dev.port(), "GET", "/contact");
  ASSERT_EQ(page.status, 200);
  for (std::string part : {"method=\"post\" action=\"/_plim/contact\"", "name=\"name\"",
                           "name=\"email\"", "name=\"message\"", "name=\"website\""}) {
    EXPECT_NE(page.body.find(part), std::string::npos) << part;
  }

  Reply r = visit(dev.port(), {.body = filled_form("Tea+%26+%3Ccake%3E%3F")});
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.headers["location"], "/thank-you");
  EXPECT_EQ(http(dev.port(), "GET", "/thank-you").status, 200);

  auto got = provider.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].body.find(R"("to":["owner@example.org"])"), std::string::npos);
  EXPECT_NE(got[0].body.find(R"("reply_to":"ada@example.net")"), std::string::npos);
  // The text body as typed, the HTML body escaped.
  EXPECT_NE(got[0].body.find("\\n\\nTea & <cake>?\\n\","), std::string::npos) << got[0].body;
  EXPECT_NE(got[0].body.find(">Tea &amp; &lt;cake&gt;?</p>"), std::string::npos) << got[0].body;

  // The provider fails: the visitor is told, the log names the site.
  provider.answer_emails(500);
  Reply failed = visit(dev.port(), {.body = filled_form("Again")});
  EXPECT_EQ(failed.status, 502);
  EXPECT_EQ(failed.body,
            "We couldn't confirm delivery. Please try again later or contact us directly.\n");

  EXPECT_EQ(dev.stop(), 0);
  const std::string quoted = "\"" + std::filesystem::path(root).string() + "\"";
  EXPECT_NE(dev.err().find("Contact message accepted for site " + quoted + "\n"), std::string::npos)
      << dev.err();
  EXPECT_NE(dev.err().find("Contact delivery failed for site " + quoted + "\n"), std::string::npos)
      << dev.err();
}

TEST(DevContact, WithoutMailSettingsTheFormSaysSo) {
  Environment env;
  env.set("RESEND_API_KEY", "");
  env.set("PLIM_EMAIL_FROM", "");
  TempDir tmp;
  std::string root = starter_site(tmp, "owner@example.org", false);
  DevServer dev(root);
  ASSERT_TRUE(dev.ok()) << dev.err();
  Reply r = visit(dev.port(), {.body = filled_form("Hello")});
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body,
            "Email delivery is not configured. Set RESEND_API_KEY and PLIM_EMAIL_FROM to a "
            "verified sender address, then restart plim dev.\n");
  EXPECT_EQ(dev.stop(), 0);
  EXPECT_NE(dev.err().find("Contact forms need email setup. Run plim email, then restart dev.\n"),
            std::string::npos)
      << dev.err();
}

// Without a recipient the form is not mounted: the site server answers the post with its
// development error page, which points at the form's settings.
TEST(DevContact, WithoutARecipientThereIsNoForm) {
  TempDir tmp;
  std::string root = starter_site(tmp, "", true);
  DevServer dev(root);
  ASSERT_TRUE(dev.ok()) << dev.err();
  Reply r = visit(dev.port(), {.body = filled_form("Hello")});
  EXPECT_EQ(r.status, 405);
  EXPECT_EQ(r.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(dev.stop(), 0);
  EXPECT_EQ(dev.err().find("Contact"), std::string::npos) << dev.err();
}

// With the email preview on, the message opens as a local page instead of being sent.
TEST(DevContact, PreviewShowsTheMessage) {
  Environment env;
  env.set("PATH", "/nonexistent");  // no xdg-open: the preview's address is logged
  TempDir tmp;
  std::string root = starter_site(tmp, "owner@example.org", true);
  DevServer dev(root);
  ASSERT_TRUE(dev.ok()) << dev.err();
  Reply r = visit(dev.port(), {.body = filled_form("Hello+preview")});
  EXPECT_EQ(r.status, 303);
  std::string log = dev.log();
  const std::string marker =
      "Open this local email preview: http://127.0.0.1:" + std::to_string(dev.port());
  size_t at = log.find(marker);
  ASSERT_NE(at, std::string::npos) << log;
  std::string path = log.substr(at + marker.size(), log.find('\n', at) - at - marker.size());
  HttpAnswer preview = http(dev.port(), "GET", path);
  EXPECT_EQ(preview.status, 200);
  EXPECT_NE(preview.body.find("New website contact message"), std::string::npos);
  EXPECT_NE(preview.body.find("Hello preview"), std::string::npos);
  EXPECT_EQ(dev.stop(), 0);
}

}  // namespace
}  // namespace plim::e2e
