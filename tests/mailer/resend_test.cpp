// The Resend sender against a local stand-in that answers as the provider does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "mailer/resend.h"
#include "support/resend_standin.h"

namespace plim::mailer {
namespace {

using plim::testing::ResendStandIn;
using Domains = ResendStandIn::Domains;

// Fields are api_key, from and name; the key becomes the Bearer token and the name wraps from in
// the body's from field.
const Settings kSettings{"re_test_0123456789", "hello@example.com", "Studio Nord"};

// Only the required fields are set, so reply_to and html stay empty unless a test fills them.
Message sample() {
  Message m;
  m.to = "owner@example.org";
  m.subject = "Your sign-in code";
  m.text = "Your code is 123456.";
  return m;
}

TEST(Resend, SendPostsTheMessageAsJsonWithTheKey) {
  ResendStandIn provider;
  ASSERT_TRUE(provider.ok());
  provider.answer_emails(202);
  Resend resend(kSettings, provider.url());
  Message m = sample();
  m.reply_to = "visitor@example.net";
  m.html = "<p>Your code is <b>123456</b>.</p>";
  ASSERT_TRUE(resend.send(Context::background(), m).has_value());

  auto got = provider.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].target, "/emails");
  EXPECT_EQ(got[0].authorization, "Bearer re_test_0123456789");
  EXPECT_EQ(got[0].content_type, "application/json");
  // Compared byte for byte, so the field order and the "Name <address>" form of from are fixed
  // here. reply_to and html come last, and to is a one-element array.
  EXPECT_EQ(got[0].body,
            R"({"from":"Studio Nord <hello@example.com>","to":["owner@example.org"],)"
            R"("subject":"Your sign-in code","text":"Your code is 123456.",)"
            R"("reply_to":"visitor@example.net","html":"<p>Your code is <b>123456</b>.</p>"})");
}

TEST(Resend, SendLeavesOutAnEmptyReplyToAndHtml) {
  ResendStandIn provider;
  ASSERT_TRUE(provider.ok());
  // An empty name makes from the bare address. The send succeeds without answer_emails, so the
  // provider's default reply counts as success.
  Resend resend({kSettings.api_key, kSettings.from, ""}, provider.url());
  ASSERT_TRUE(resend.send(Context::background(), sample()).has_value());
  auto got = provider.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].body, R"({"from":"hello@example.com","to":["owner@example.org"],)"
                         R"("subject":"Your sign-in code","text":"Your code is 123456."})");
}

TEST(Resend, SendFailsOnEveryStatusOutside2xx) {
  for (int status : {302, 400, 401, 422, 500}) {
    SCOPED_TRACE(status);
    ResendStandIn provider;
    ASSERT_TRUE(provider.ok());
    provider.answer_emails(status);
    Resend resend(kSettings, provider.url());
    auto st = resend.send(Context::background(), sample());
    ASSERT_FALSE(st.has_value());
    // Every non-2xx status, the 302 included, gives this one message carrying the code.
    EXPECT_EQ(st.error().message(),
              "Email delivery is unavailable (HTTP " + std::to_string(status) + ").");
    // A redirect is never followed: the one request is all the provider saw.
    EXPECT_EQ(provider.received().size(), 1u);
  }
}

TEST(Resend, SendWithoutAProviderIsUnavailable) {
  std::string url;
  {
    // The provider is destroyed when this block ends, so the saved url is no longer served and the
    // connection itself fails.
    ResendStandIn gone;
    ASSERT_TRUE(gone.ok());
    url = gone.url();
  }
  Resend resend(kSettings, url);
  auto st = resend.send(Context::background(), sample());
  ASSERT_FALSE(st.has_value());
  // A failed connection has no HTTP code, so its message differs from the status failures above.
  EXPECT_EQ(st.error().message(), "Email delivery is unavailable. Please try again later.");
}

TEST(Resend, SendRefusesTextThatIsNotUtf8) {
  ResendStandIn provider;
  ASSERT_TRUE(provider.ok());
  Resend resend(kSettings, provider.url());
  Message m = sample();
  m.subject = "bad \xff byte";
  // The message is checked before any request: invalid UTF-8 in the subject fails with a
  // preparation error and the provider records nothing.
  auto st = resend.send(Context::background(), m);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "Could not prepare the login email.");
  EXPECT_TRUE(provider.received().empty());
}

// check sends one GET for domains and reads the answer. A full-access key and a sending-only key
// both count as connected, each with its own text. Any other answer is refused with its HTTP
// status, redirects included, since only one request is ever seen.
TEST(Resend, CheckAnswers) {
  constexpr const char* kFull =
      "Connected to Resend.\nNo email was sent; delivery has not been tested.";
  constexpr const char* kRestricted =
      "Connected to Resend with a sending-only key.\nDomain verification and delivery have not "
      "been "
      "tested. No email was sent.";
  auto refused = [](int status) {
    return "Resend could not verify the connection (HTTP " + std::to_string(status) +
           "). Check your API key and try again. Nothing was saved.";
  };
  struct Case {
    Domains answer;
    bool ok;
    std::string text;
  } cases[] = {
      {Domains::kOk, true, kFull},
      {Domains::kRestricted, true, kRestricted},
      // Only the first 4096 bytes of an answer are read: a name past them is not seen.
      {Domains::kRestrictedLate, false, refused(401)},
      {Domains::kInvalidKey, false, refused(400)},
      {Domains::kServerError, false, refused(500)},
      {Domains::kRedirect, false, refused(302)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ResendStandIn provider;
    ASSERT_TRUE(provider.ok());
    provider.answer_domains(c.answer);
    Resend resend(kSettings, provider.url());
    auto got = resend.check(Context::background());
    ASSERT_EQ(got.has_value(), c.ok);
    // On success the returned text is compared, on failure the error message, so one column serves
    // both.
    EXPECT_EQ(c.ok ? *got : got.error().message(), c.text);
    auto seen = provider.received();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/domains?limit=1");
    EXPECT_EQ(seen[0].authorization, "Bearer re_test_0123456789");
  }
}

// The provider takes longer than the 10-second limit: the check gives up with the
// connection message instead of waiting.
TEST(Resend, CheckGivesUpOnASlowProvider) {
  ResendStandIn provider;
  ASSERT_TRUE(provider.ok());
  // The Resend object is built without a timeout argument, so its default limit applies, and the
  // failure uses the connection message rather than an HTTP one.
  provider.answer_domains(Domains::kSlow);
  Resend resend(kSettings, provider.url());
  auto got = resend.check(Context::background());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(),
            "Could not connect to Resend. Check your connection and try again.");
}

// Ctrl-C cancels the command's context: a request in flight ends then, not at its timeout.
TEST(Resend, CancellingTheContextEndsARequestInFlight) {
  ResendStandIn provider;
  ASSERT_TRUE(provider.ok());
  provider.answer_domains(Domains::kSlow);
  // With a five-minute timeout, only the cancel can end the request within the test.
  Resend resend(kSettings, provider.url(), std::chrono::minutes(5));
  Context ctx = Context::background().with_cancel();
  // The canceller waits until the provider has recorded the request, so cancel lands while it is
  // in flight, not before it starts.
  std::thread canceller([&] {
    while (provider.received().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ctx.cancel();
  });
  auto got = resend.check(ctx);
  // Joined before asserting, so the thread, which captures ctx and provider by reference, never
  // outlives them.
  canceller.join();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(),
            "Could not connect to Resend. Check your connection and try again.");
}

TEST(ResendApiBase, OnlyHttpsOrLoopbackHttp) {
  struct Case {
    std::string url;
    std::string want;  // empty: refused
  } cases[] = {
      {"https://api.resend.com", "https://api.resend.com"},
      {"https://api.resend.com/", "https://api.resend.com"},
      {"https://mail.example.com:8443/v1", "https://mail.example.com:8443/v1"},
      {"HTTPS://api.resend.com", "HTTPS://api.resend.com"},
      {"http://127.0.0.1:8025", "http://127.0.0.1:8025"},
      {"http://127.1.2.3:8025/", "http://127.1.2.3:8025"},
      {"http://[::1]:8025", "http://[::1]:8025"},
      {"http://localhost:8025", "http://localhost:8025"},
      {"http://api.resend.com", ""},
      {"http://192.168.1.10:8025", ""},
      {"http://127.0.0.1.example.com", ""},
      {"ftp://api.resend.com", ""},
      {"file:///etc/passwd", ""},
      {"https://user:pw@api.resend.com", ""},
      {"https://api.resend.com?x=1", ""},
      {"https://api.resend.com#x", ""},
      {"api.resend.com", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = check_api_base(c.url);
    if (c.want.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_NE(got.error().message().find("PLIM_RESEND_API_URL"), std::string::npos);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

// An unset or empty PLIM_RESEND_API_URL falls back to the public base. A set value goes through
// check_api_base, and a refused value makes new_resend fail too instead of falling back.
TEST(ResendApiBase, EnvironmentReplacesTheDefault) {
  ::unsetenv("PLIM_RESEND_API_URL");
  EXPECT_EQ(api_base_from_environment().value_or(""), "https://api.resend.com");
  ::setenv("PLIM_RESEND_API_URL", "", 1);
  EXPECT_EQ(api_base_from_environment().value_or(""), "https://api.resend.com");
  ::setenv("PLIM_RESEND_API_URL", "http://127.0.0.1:9/", 1);
  EXPECT_EQ(api_base_from_environment().value_or(""), "http://127.0.0.1:9");
  ::setenv("PLIM_RESEND_API_URL", "http://mail.example.com", 1);
  EXPECT_FALSE(api_base_from_environment().has_value());
  EXPECT_FALSE(new_resend(kSettings).has_value());
  ::unsetenv("PLIM_RESEND_API_URL");
}

}  // namespace
}  // namespace plim::mailer
