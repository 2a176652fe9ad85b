// The contact form as a visitor's browser meets it: real HTTP on 127.0.0.1.
#include <gtest/gtest.h>

#include "contact/fixture.h"
#include "httpd/recorder.h"

namespace plim::contact {
namespace {

using namespace testing;

constexpr std::string_view kAccepted =
    "Thank you. Your message was accepted for delivery. You can return to the previous page.\n";
constexpr std::string_view kReceived = "Thank you. Your form was received.\n";
constexpr std::string_view kValues =
    "Enter your name (up to 100 characters), email address and message (up to 5,000 "
    "characters).\n";
constexpr std::string_view kFields = "The form contains unsupported or repeated fields.\n";
constexpr std::string_view kTooMany = "Too many submissions. Please try again later.\n";

TEST(ContactForm, EveryRefusalAnswersAndSendsNothing) {
  const std::string good = good_form();
  // Each case changes one part of an otherwise accepted local request, so the expected answer
  // shows which check fired; for example "%63" in the escaped path decodes to 'c' and still gets
  // 404, and 101 characters is one over the name limit.
  struct Case {
    std::string label;
    Visit visit;
    int status;
    std::string text;
    // Only the no-recipient and no-sender cases change the site.
    SiteOptions site = {};
  } cases[] = {
      {"no recipient", {.body = good}, 404, "404 page not found\n", {.config = {"", ""}}},
      {"other path", {.target = "/_plim/contact/", .body = good}, 404, "404 page not found\n"},
      {"escaped path", {.target = "/_plim/%63ontact", .body = good}, 404, "404 page not found\n"},
      {"GET", {.method = "GET"}, 405, "Please submit the contact form from the site.\n"},
      {"PUT",
       {.method = "PUT", .body = good},
       405,
       "Please submit the contact form from the site.\n"},
      {"public host name",
       {.host = "studio-nord.example", .body = good},
       403,
       "Use the local address shown by plim dev.\n"},
      {"host that starts like loopback",
       {.host = "127.0.0.1.nip.io", .body = good},
       403,
       "Use the local address shown by plim dev.\n"},
      {"no Origin", {.origin = "", .body = good}, 403, "Please submit the form from this site.\n"},
      {"another site's Origin",
       {.origin = "http://evil.example", .body = good},
       403,
       "Please submit the form from this site.\n"},
      {"https Origin on plain http",
       {.origin = "https://127.0.0.1", .body = good},
       403,
       "Please submit the form from this site.\n"},
      {"Origin null",
       {.origin = "null", .body = good},
       403,
       "Please submit the form from this site.\n"},
      {"query string",
       {.target = "/_plim/contact?to=me@evil.example", .body = good},
       400,
       "Form settings cannot be supplied in the URL.\n"},
      {"empty query",
       {.target = "/_plim/contact?", .body = good},
       400,
       "Form settings cannot be supplied in the URL.\n"},
      {"no Content-Type",
       {.content_type = "", .body = good},
       415,
       "Use a standard form without file uploads.\n"},
      {"multipart",
       {.content_type = "multipart/form-data; boundary=x", .body = good},
       415,
       "Use a standard form without file uploads.\n"},
      {"plain text",
       {.content_type = "text/plain", .body = good},
       415,
       "Use a standard form without file uploads.\n"},
      {"body over 32 KiB",
       {.body = good + "&x=" + std::string(32768, 'a')},
       400,
       "The form is too large or invalid.\n"},
      {"bad escape", {.body = "name=%zz"}, 400, "The form is too large or invalid.\n"},
      {"subject field", {.body = good + "&subject=Hi"}, 400, std::string(kFields)},
      {"name twice", {.body = good + "&name=Bob"}, 400, std::string(kFields)},
      {"101-character name",
       {.body = form(std::string(101, 'a'), "ada@example.net", "Hi")},
       400,
       std::string(kValues)},
      {"display name",
       {.body = form("Ada", "Ada <ada@example.net>", "Hi")},
       400,
       std::string(kValues)},
      {"empty message", {.body = form("Ada", "ada@example.net", "")}, 400, std::string(kValues)},
      {"no sender",
       {.body = good},
       503,
       "Email delivery is not configured. Set RESEND_API_KEY and PLIM_EMAIL_FROM to a verified "
       "sender address, then restart plim dev.\n",
       {.no_sender = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh site per case, so no refusal carries counts or log lines into the next case.
    ServedSite site(c.site);
    Reply r = site.post(c.visit);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.text);
    expect_plain_answer(r);
    // A 405 also names the one method the handler allows.
    if (c.status == 405) {
      EXPECT_EQ(r.headers["allow"], "POST");
    }
    // A refusal neither sends nor logs; for no_sender the recorder is simply unused.
    EXPECT_TRUE(site.recorder->sent().empty());
    EXPECT_TRUE(site.logged().empty());
  }
}

TEST(ContactForm, LocalHostsThatAreAccepted) {
  for (std::string host : {"localhost:8080", "LOCALHOST", "127.0.0.1", "127.9.9.9:1", "[::1]:80"}) {
    SCOPED_TRACE(host);
    ServedSite site;
    Reply r = site.post({.host = host, .body = good_form()});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, kAccepted);
    EXPECT_EQ(site.recorder->sent().size(), 1u);
  }
}

TEST(ContactForm, AcceptedMessageAndLog) {
  ServedSite site;
  // A charset parameter on the Content-Type is accepted, the spaces around the name are trimmed,
  // and the CRLF inside the message is kept.
  Reply r = site.post({.content_type = "application/x-www-form-urlencoded; charset=UTF-8",
                       .body = form(" Ada Lovelace ", "ada@example.net", "Hello,\r\nsee you.")});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, kAccepted);
  expect_plain_answer(r);
  auto sent = site.recorder->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, "owner@example.org");
  EXPECT_EQ(sent[0].reply_to, "ada@example.net");
  EXPECT_EQ(sent[0].subject, "New website contact message");
  // The built text is a Name line, an Email line, a blank line and the message, with no trailing
  // newline.
  EXPECT_EQ(sent[0].text, "Name: Ada Lovelace\nEmail: ada@example.net\n\nHello,\r\nsee you.");
  // Empty because this site has no renderer.
  EXPECT_EQ(sent[0].html, "");
  EXPECT_EQ(site.logged(), std::vector<std::string>{
                               "Contact message accepted for site \"/home/dev/studio-nord\""});
  // The delivery runs under a deadline of at most 10 seconds.
  auto deadline = site.recorder->deadlines().at(0);
  ASSERT_TRUE(deadline.has_value());
  // Compared with now after the call returns, so this bounds the deadline from above only.
  EXPECT_LE(*deadline, Context::Clock::now() + kDeliveryTimeout);
}

TEST(ContactForm, SuccessAndHoneypotRedirectToTheSuccessPage) {
  ServedSite site({.config = {"owner@example.org", "/thank-you"}});
  Reply r = site.post_form(good_form());
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.headers["location"], "/thank-you");
  EXPECT_EQ(r.body, "");
  expect_plain_answer(r);
  EXPECT_EQ(site.recorder->sent().size(), 1u);

  // A filled honeypot gets the same redirect as a real success, yet nothing more is sent.
  r = site.post_form(form("Bot", "bot@example.net", "Buy now", "http://spam.example"));
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.headers["location"], "/thank-you");
  EXPECT_EQ(site.recorder->sent().size(), 1u);
}

TEST(ContactForm, HoneypotLooksLikeSuccessSendsNothingAndCountsNothing) {
  ServedSite site;
  for (int i = 0; i < 5; ++i) {
    Reply r = site.post_form(form("Bot", "bot@example.net", "Buy now", "x"));
    // Without a success page the honeypot answers 200 with kReceived, a different text from
    // kAccepted.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, kReceived);
  }
  EXPECT_TRUE(site.recorder->sent().empty());
  EXPECT_TRUE(site.logged().empty());
  // Even without a sender the trap answers as a success.
  ServedSite unconfigured({.no_sender = true});
  // Contrast the 503 a good form gets from a site without a sender.
  EXPECT_EQ(unconfigured.post_form(form("Bot", "bot@example.net", "Buy", "x")).status, 200);
  // The same client still has its three submissions.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(site.post_form(good_form(i)).status, 200);
}

// Carriage returns and line feeds cannot reach the envelope: the name and the address refuse
// them, the honeypot swallows the form, and the message keeps them in its body only.
TEST(ContactForm, HeaderInjectionThroughEveryField) {
  // A CRLF followed by text that looks like further mail headers.
  const std::string inject = "\r\nBcc: victim@example.com\r\nSubject: Win";
  struct Case {
    std::string label, body;
    int status;
    size_t sent;
  } cases[] = {
      {"name", form("Ada" + inject, "ada@example.net", "Hi"), 400, 0},
      {"name, LF only", form("Ada\nBcc: victim@example.com", "ada@example.net", "Hi"), 400, 0},
      {"email", form("Ada", "ada@example.net" + inject, "Hi"), 400, 0},
      {"email, LF only", form("Ada", "ada@example.net\nBcc: v@example.com", "Hi"), 400, 0},
      {"email, quoted", form("Ada", "\"a\r\nb\"@example.net", "Hi"), 400, 0},
      {"honeypot", form("Ada", "ada@example.net", "Hi", inject), 200, 0},
      {"message", form("Ada", "ada@example.net", "Hi" + inject), 200, 1},
      {"field name", good_form() + "&" + encode("message" + inject) + "=x", 400, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ServedSite site;
    Reply r = site.post_form(c.body);
    EXPECT_EQ(r.status, c.status);
    auto sent = site.recorder->sent();
    // ASSERT, so the loop below runs only when the count matches.
    ASSERT_EQ(sent.size(), c.sent);
    for (const auto& m : sent) {
      EXPECT_EQ(m.to, "owner@example.org");
      EXPECT_EQ(m.subject, "New website contact message");
      EXPECT_EQ(m.reply_to, "ada@example.net");
      // Only the message carries the injected text, verbatim and in the body; the recipient, the
      // subject and the reply address stay unchanged.
      EXPECT_EQ(m.text, "Name: Ada\nEmail: ada@example.net\n\nHi" + inject);
    }
  }
}

TEST(ContactForm, ThreePerClientFromSeveralAddresses) {
  ServedSite site;
  for (int i = 0; i < 3; ++i) {
    // Every post here comes at the same tick, because the clock does not move.
    EXPECT_EQ(site.post_form(good_form(i), "127.0.0.2").status, 200) << i;
  }
  Reply r = site.post_form(good_form(3), "127.0.0.2");
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.body, kTooMany);
  // 900 seconds is fifteen minutes, the same span that advance uses below.
  EXPECT_EQ(r.headers["retry-after"], "900");
  expect_plain_answer(r);
  // Other clients are not held back by it.
  EXPECT_EQ(site.post_form(good_form(4), "127.0.0.3").status, 200);
  EXPECT_EQ(site.post_form(good_form(5), "127.0.0.4").status, 200);
  EXPECT_EQ(site.recorder->sent().size(), 5u);
  // A quarter of an hour after its first submission the client may post again.
  site.advance(std::chrono::minutes(15));
  EXPECT_EQ(site.post_form(good_form(6), "127.0.0.2").status, 200);
}

// Two posts from each of ten clients keeps every client under its three, so the 429 can only come
// from the site limit.
TEST(ContactForm, TwentyPerSiteInAnHour) {
  ServedSite site;
  // Twenty from ten clients, two each.
  for (int i = 0; i < 20; ++i) {
    std::string from = "127.0.0." + std::to_string(2 + i / 2);
    ASSERT_EQ(site.post_form(good_form(i), from).status, 200) << i;
  }
  // A client not used before, so the per-client limit is not the cause.
  Reply r = site.post_form(good_form(20), "127.0.0.50");
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.body, kTooMany);
  EXPECT_EQ(r.headers["retry-after"], "900");
  EXPECT_EQ(site.recorder->sent().size(), 20u);
  // At 59 minutes the first posts are still inside the hour; at 60 minutes they have left it, so a
  // post passes again.
  site.advance(std::chrono::minutes(59));
  EXPECT_EQ(site.post_form(good_form(21), "127.0.0.51").status, 429);
  site.advance(std::chrono::minutes(1));
  EXPECT_EQ(site.post_form(good_form(22), "127.0.0.51").status, 200);
}

// Refused forms count against no limit; a failed delivery counts like a delivered one.
TEST(ContactForm, WhatCountsAgainstTheLimits) {
  ServedSite site;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(site.post_form(form("", "ada@example.net", "Hi")).status, 400);
    EXPECT_EQ(site.post({.origin = "", .body = good_form()}).status, 403);
  }
  site.recorder->set_failing(true);
  // Worked count for that client: the 502 takes the first of its three places and the two 200s the
  // rest, so the fourth post gets 429.
  EXPECT_EQ(site.post_form(good_form(1)).status, 502);
  site.recorder->set_failing(false);
  EXPECT_EQ(site.post_form(good_form(2)).status, 200);
  EXPECT_EQ(site.post_form(good_form(3)).status, 200);
  EXPECT_EQ(site.post_form(good_form(4)).status, 429);
}

TEST(ContactForm, SharedBudgetAcrossSites) {
  // Per the tests, a site allows twenty per hour, so ten sites each stay within their own limit
  // while together they use up the shared budget.
  auto budget = std::make_shared<Budget>();
  // Ten sites use up all 200 deliveries of the hour; the eleventh site is refused.
  int client = 0;
  auto from = [&client] {
    int n = client++;
    return "127.0." + std::to_string(1 + n / 200) + "." + std::to_string(2 + n % 200);
  };
  for (int s = 0; s < 10; ++s) {
    // A new site each round, with its own per-site count but the same budget.
    ServedSite site({.budget = budget});
    for (int i = 0; i < 20; ++i) ASSERT_EQ(site.post_form(good_form(i), from()).status, 200);
  }
  ServedSite last({.budget = budget});
  Reply r = last.post_form(good_form(), from());
  EXPECT_EQ(r.status, 429);
  // A different text from kTooMany, which tells an exhausted shared budget apart from the per-site
  // and per-client limits.
  EXPECT_EQ(r.body, "Contact delivery is busy. Please try again later.\n");
  EXPECT_EQ(r.headers["retry-after"], "900");
  // Each site has its own recorder, so this looks only at the refused site.
  EXPECT_TRUE(last.recorder->sent().empty());
}

// Deployed sites: the same handler in normal mode wants TLS and an https Origin.
TEST(ContactForm, NormalMode) {
  // One sender shared by every case; only the accepted case sends, hence the single message
  // checked at the end.
  auto sender = std::make_shared<RecordingSender>();
  struct Case {
    std::string label;
    bool tls;
    std::string origin, remote;
    bool sender;
    int status;
    std::string text;
  } cases[] = {
      {"plain http", false, "https://studio-nord.example", "203.0.113.9:5000", true, 403,
       "Contact forms require HTTPS.\n"},
      {"http Origin", true, "http://studio-nord.example", "203.0.113.9:5000", true, 403,
       "Please submit the form from this site.\n"},
      {"no sender", true, "https://studio-nord.example", "203.0.113.9:5000", false, 503,
       "Email delivery is unavailable. Please contact the site owner directly.\n"},
      {"unreadable peer", true, "https://studio-nord.example", "203.0.113.9", true, 400,
       "Could not identify the connection.\n"},
      {"accepted", true, "https://studio-nord.example", "[2001:db8::1]:5000", true, 200,
       std::string(kAccepted)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The handler is called directly, without a server: false selects normal mode, the site name
    // is the expected host, and no log or renderer is given.
    Handler h({"owner@example.org", ""}, "studio-nord.example", c.sender ? sender : nullptr,
              std::make_shared<Budget>(), false, {}, {});
    httpd::Request r;
    r.method = "POST";
    r.target = r.raw_path = r.path = "/_plim/contact";
    r.host = "studio-nord.example";
    r.tls = c.tls;
    r.remote_addr = c.remote;
    r.headers.add("Origin", c.origin);
    r.headers.add("Content-Type", "application/x-www-form-urlencoded");
    r.body = httpd::string_body(good_form());
    httpd::ResponseRecorder w;
    h.serve_http(r, w);
    EXPECT_EQ(w.code, c.status);
    EXPECT_EQ(w.body, c.text);
    EXPECT_EQ(w.sent_headers.get("Content-Type"), "text/plain; charset=utf-8");
  }
  EXPECT_EQ(sender->sent().size(), 1u);
}

}  // namespace
}  // namespace plim::contact
