// Delivery through the real senders: the provider's API (a stand-in on 127.0.0.1) and the
// browser preview, with the site's own email templates.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <future>

#include "contact/fixture.h"
#include "httpd/recorder.h"
#include "mailer/resend.h"
#include "mailpreview/preview.h"
#include "site/emails.h"
#include "site/load.h"
#include "support/local_get.h"
#include "support/read_file.h"
#include "support/resend_standin.h"
#include "support/site_folder.h"

namespace plim::contact {
namespace {

using namespace testing;
using plim::testing::ResendStandIn;

// Body of the answer when delivery succeeds and the site has no success page; with a success page
// configured the tests expect a 303 redirect with an empty body instead.
constexpr std::string_view kAccepted =
    "Thank you. Your message was accepted for delivery. You can return to the previous page.\n";
// Body of the 502 answer whenever the message could not be handed over: the provider answered with
// an error status, could not be reached, or the email templates failed to render.
constexpr std::string_view kNotDelivered =
    "We couldn't confirm delivery. Please try again later or contact us directly.\n";

const mailer::Settings kSettings{"re_test_0123456789", "hello@example.com", "Studio Nord"};

// A site with the starter's email templates, loaded.
std::shared_ptr<const site::Project> starter_project(const plim::testing::SiteFolder& folder) {
  // On a load failure the test gets a non-fatal failure carrying the error message and a null
  // pointer, so each caller must ASSERT_TRUE on the result before using it.
  auto p = site::load(folder.root());
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().message());
  return p ? *p : nullptr;
}

// The site has a config naming it, a home page and the five mailer files copied from the starter,
// so the tests render with the real templates rather than test copies.
plim::testing::Files starter_mailers() {
  plim::testing::Files files = {
      {".plim.config.json", R"({"app": {"site_name": "Studio Nord"}})"},
      {"site/index.html", "<h1>Home</h1>"},
  };
  // PLIM_SOURCE_DIR is joined to the following literal by string-literal concatenation, so the
  // build must define it as a quoted path.
  for (std::string f : {"main.layout.html", "sign-in.email.html", "sign-in.email.txt",
                        "contact.email.html", "contact.email.txt"}) {
    files.emplace_back("mailers/" + f,
                       plim::testing::read_file(PLIM_SOURCE_DIR "/starter/files/mailers/" + f));
  }
  return files;
}

// The lambda captures the shared_ptr by value, so the project stays alive for as long as the
// handler keeps the callback.
RenderEmail renderer(std::shared_ptr<const site::Project> p) {
  return [p](std::string_view name, const std::map<std::string, std::string>& values) {
    return site::render_email(*p, name, values);
  };
}

// boost::json::parse throws on text that is not JSON, and as_object throws on JSON that is not an
// object; either one fails the test.
boost::json::object sent_json(const ResendStandIn::Received& r) {
  return boost::json::parse(r.body).as_object();
}

TEST(ContactDelivery, ThroughTheProviderWithTheSiteTemplates) {
  ResendStandIn provider;
  ASSERT_TRUE(provider.ok());
  plim::testing::SiteFolder folder(starter_mailers());
  auto project = starter_project(folder);
  ASSERT_TRUE(project);
  ServedSite site({.config = {"owner@example.org", "/thank-you"},
                   .sender = std::make_shared<mailer::Resend>(kSettings, provider.url()),
                   .render_email = renderer(project)});
  // The name and the message mix tags, an ampersand, double quotes and a script element, so one
  // post can check that the text body keeps them as typed and the HTML body escapes them.
  const std::string message = "Is <b>this</b> & \"that\" <script>alert(1)</script> ok?\nLine 2";
  // form() percent-encodes every byte that is not a letter or a digit, so the angle brackets and
  // the newline reach the handler unchanged.
  Reply r = site.post_form(form("Ada <Lovelace>", "ada@example.net", message));
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.headers["location"], "/thank-you");

  auto got = provider.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, "/emails");
  EXPECT_EQ(got[0].authorization, "Bearer re_test_0123456789");
  auto body = sent_json(got[0]);
  // The display name and the address both come from kSettings, not from the visitor's form.
  EXPECT_EQ(body["from"].as_string(), "Studio Nord <hello@example.com>");
  // "to" is a JSON array; its first entry is the recipient from the config, never the visitor.
  EXPECT_EQ(body["to"].as_array().at(0).as_string(), "owner@example.org");
  EXPECT_EQ(body["subject"].as_string(), "New website contact message");
  // The visitor's address goes only into reply_to, so the owner's reply reaches them.
  EXPECT_EQ(body["reply_to"].as_string(), "ada@example.net");
  // The text body keeps what the visitor typed...
  EXPECT_EQ(body["text"].as_string(),
            "New contact message for Studio Nord\n\nName: Ada <Lovelace>\nEmail: "
            "ada@example.net\n\n" +
                message + "\n");
  // ...and the HTML body shows it as text.
  std::string html(body["html"].as_string());
  // The markup around the escaped name comes from the starter's contact template, so this check
  // breaks if that template changes.
  EXPECT_NE(html.find("<strong>Ada &lt;Lovelace&gt;</strong><br>ada@example.net"),
            std::string::npos)
      << html;
  // This pins the exact escaping: double quotes become the numeric entity &#34;, and the newline
  // stays a raw newline inside the paragraph.
  EXPECT_NE(html.find("Is &lt;b&gt;this&lt;/b&gt; &amp; &#34;that&#34; "
                      "&lt;script&gt;alert(1)&lt;/script&gt; ok?\nLine 2</p>"),
            std::string::npos)
      << html;
  // No raw script tag anywhere in the body, which also covers the layout and the template
  // themselves.
  EXPECT_EQ(html.find("<script>"), std::string::npos);
}

// Without render_email the handler sends the plain text it builds itself, and the JSON has no
// "html" key at all rather than an empty one.
TEST(ContactDelivery, WithoutTemplatesTheTextBodyIsSent) {
  ResendStandIn provider;
  ASSERT_TRUE(provider.ok());
  ServedSite site({.sender = std::make_shared<mailer::Resend>(kSettings, provider.url())});
  EXPECT_EQ(site.post_form(form("Ada", "ada@example.net", "<b>Hi</b>")).body, kAccepted);
  auto got = provider.received();
  ASSERT_EQ(got.size(), 1u);
  auto body = sent_json(got[0]);
  // Unlike the templated text there is no heading line and no trailing newline, and the tags stay
  // raw because this is plain text.
  EXPECT_EQ(body["text"].as_string(), "Name: Ada\nEmail: ada@example.net\n\n<b>Hi</b>");
  EXPECT_FALSE(body.contains("html"));
}

TEST(ContactDelivery, ProviderFailureIsAnsweredAndLogged) {
  for (int status : {500, 422, 302}) {
    SCOPED_TRACE(status);
    ResendStandIn provider;
    ASSERT_TRUE(provider.ok());
    provider.answer_emails(status);
    ServedSite site({.config = {"owner@example.org", "/thank-you"},
                     .sender = std::make_shared<mailer::Resend>(kSettings, provider.url())});
    Reply r = site.post_form(good_form());
    EXPECT_EQ(r.status, 502);
    EXPECT_EQ(r.body, kNotDelivered);
    // No redirect on failure, even though a success page is configured.
    EXPECT_EQ(r.headers.count("location"), 0u);
    expect_plain_answer(r);
    EXPECT_EQ(provider.received().size(), 1u);
    // The log holds exactly this one line, with the site path from SiteOptions' default; no
    // "accepted" line is written as well.
    EXPECT_EQ(site.logged(), std::vector<std::string>{
                                 "Contact delivery failed for site \"/home/dev/studio-nord\""});
  }
}

TEST(ContactDelivery, UnreachableProviderAndBrokenTemplatesAreDeliveryFailures) {
  std::string gone_url;
  {
    ResendStandIn gone;
    ASSERT_TRUE(gone.ok());
    gone_url = gone.url();
  }
  ServedSite unreachable({.sender = std::make_shared<mailer::Resend>(kSettings, gone_url)});
  EXPECT_EQ(unreachable.post_form(good_form()).body, kNotDelivered);

  ResendStandIn provider;
  ASSERT_TRUE(provider.ok());
  // A renderer that always fails stands for missing templates; the name is formatted into the
  // error text.
  ServedSite broken(
      {.sender = std::make_shared<mailer::Resend>(kSettings, provider.url()),
       .render_email = [](std::string_view name, const std::map<std::string, std::string>&)
           -> Result<mailer::Message> { return failf("missing mailers/{} templates", name); }});
  Reply r = broken.post_form(good_form());
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.body, kNotDelivered);
  // Rendering comes before sending, so a render failure never reaches the provider.
  EXPECT_TRUE(provider.received().empty());
  EXPECT_EQ(broken.logged(),
            std::vector<std::string>{"Contact delivery failed for site \"/home/dev/studio-nord\""});
}

// While the provider takes its time over one message, the site's one delivery slot is held:
// another visitor is refused at once rather than queued, and nothing counts for them.
TEST(ContactDelivery, SlowProviderHoldsTheSitesDeliverySlot) {
  ResendStandIn provider;
  ASSERT_TRUE(provider.ok());
  provider.hold_emails();
  ServedSite site({.sender = std::make_shared<mailer::Resend>(kSettings, provider.url())});
  // The first post runs on its own thread because it blocks until the provider is released; it
  // captures site by reference, and first.get() ends it before site is destroyed.
  auto first =
      std::async(std::launch::async, [&] { return site.post_form(good_form(1), "127.0.0.2"); });
  provider.wait_received(1);

  // A different client address, so the per-client limit of three cannot explain the 429.
  Reply second = site.post_form(good_form(2), "127.0.0.3");
  EXPECT_EQ(second.status, 429);
  EXPECT_EQ(second.body, "Too many submissions. Please try again later.\n");
  EXPECT_EQ(second.headers["retry-after"], "900");

  provider.release_emails();
  Reply r = first.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, kAccepted);
  // The slot is free again, and the refused visitor still has all three submissions.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(site.post_form(good_form(3 + i), "127.0.0.3").status, 200);
  // Worked count: the held message plus three later ones gives four; the refused second post never
  // reached the provider.
  EXPECT_EQ(provider.received().size(), 4u);
}

// The preview sender of plim dev: the message opens in the browser instead of being sent.
TEST(ContactDelivery, ThroughTheEmailPreview) {
  plim::testing::SiteFolder folder(starter_mailers());
  auto project = starter_project(folder);
  ASSERT_TRUE(project);
  // The mutex guards opened because open is called while the post is handled, on the server's
  // thread.
  std::vector<std::string> opened;
  std::mutex mu;
  mailpreview::Preview::Options o;
  // This stands in for the step that opens a browser; returning an empty Status reports success.
  o.open = [&](const Context&, const std::string& address) -> Status {
    std::lock_guard lock(mu);
    opened.push_back(address);
    return {};
  };
  auto preview = mailpreview::Preview::create("http://127.0.0.1:4173", "Studio Nord",
                                              "hello@example.com", std::move(o));
  ASSERT_TRUE(preview.has_value());
  // The preview is both the sender and the HTTP handler that shows the message, so the test keeps
  // a pointer to call serve_http on afterwards.
  std::shared_ptr<mailpreview::Preview> sender = std::move(*preview);
  ServedSite site({.sender = sender, .render_email = renderer(project)});
  Reply r = site.post_form(form("Ada", "ada@example.net", "Tea & <cake>?"));
  EXPECT_EQ(r.body, kAccepted);

  std::lock_guard lock(mu);
  ASSERT_EQ(opened.size(), 1u);
  // Stripping the base address leaves the path and query of the link, which are served directly on
  // the preview rather than over the network.
  httpd::Request get = plim::testing::local_get(opened[0].substr(strlen("http://127.0.0.1:4173")));
  // The Host matches the base address the link was built from.
  get.host = "127.0.0.1:4173";
  httpd::ResponseRecorder w;
  sender->serve_http(get, w);
  EXPECT_EQ(w.code, 200);
  EXPECT_NE(w.body.find("New website contact message"), std::string::npos);
  EXPECT_NE(w.body.find("owner@example.org"), std::string::npos);
  EXPECT_NE(w.body.find("ada@example.net"), std::string::npos);  // Reply-To
  // The text body, escaped once for the page; the HTML body, escaped for the email and again
  // for the srcdoc attribute.
  EXPECT_NE(w.body.find("Tea &amp; &lt;cake&gt;?"), std::string::npos);
  // Worked example: the & in the message becomes &amp; in the email's HTML, and putting that into
  // srcdoc escapes its & again, giving &amp;amp;; < goes to &lt; and then to &amp;lt;.
  EXPECT_NE(w.body.find("Tea &amp;amp; &amp;lt;cake&amp;gt;?"), std::string::npos);
}

}  // namespace
}  // namespace plim::contact
