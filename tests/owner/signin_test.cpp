/*
 * Tests the owner sign-in flow against a SignIn built from Options that point at a session file in
 * a temporary directory, a CodeMailbox sender, a logger that appends to log_, a stub page renderer
 * and a clock the test controls. A Browser keeps the cookies from each recorded reply and sends
 * them back. The helpers login, ask_code and verify therefore chain the login page, the code
 * request and the code check the way a client would, passing the login cookie as the csrf field.
 * Tests move now_ forward to cross expiry and rate-limit windows. They reset signin_ to get a
 * handler with fresh in-memory state over the same session file.
 */
#include "owner/signin.h"

#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "httpd/cookie.h"
#include "httpd/recorder.h"
#include "httpd/reply.h"
#include "support/code_mailbox.h"
#include "support/cookie_jar.h"
#include "support/temp_dir.h"

namespace plim::owner {
namespace {

using httpd::ResponseRecorder;
using testing::code_of;
using testing::CodeMailbox;
using testing::TempDir;

// What a client receives for `reply`.
ResponseRecorder recorded(const httpd::Reply& reply) {
  ResponseRecorder w;
  // send_reply writes the status, headers and body into the recorder, so tests inspect exactly
  // what a client would receive.
  httpd::send_reply(reply, w);
  return w;
}

// A browser: keeps its cookies and sends them back.
struct Browser {
  std::string host = "localhost:8080";
  std::string remote = "127.0.0.1:40000";
  std::map<std::string, std::string> cookies;

  // Every request carries the browser's host and remote address; tests change these to check that
  // codes and sessions are bound to a host and that limits are counted per client.
  httpd::Request request(std::string method, std::string path) {
    httpd::Request r;
    r.method = std::move(method);
    r.path = path;
    r.target = path;
    r.raw_path = path;
    r.host = host;
    r.remote_addr = remote;
    std::string cookie;
    // Cookies are joined as "k=v; k2=v2" in map key order, and with no cookies no Cookie header is
    // added, which the missing-cookie case relies on.
    for (const auto& [k, v] : cookies) cookie += (cookie.empty() ? "" : "; ") + k + "=" + v;
    if (!cookie.empty()) r.headers.add("Cookie", cookie);
    return r;
  }
  // The tests expect a cookie the server clears, such as plim_dev_login after a successful verify,
  // to disappear from the map.
  void keep(const ResponseRecorder& w) { testing::keep_cookies(w, cookies); }
};

httpd::Form form(std::initializer_list<std::pair<std::string, std::string>> fields) {
  httpd::Form f;
  for (const auto& [k, v] : fields) f.add(k, v);
  return f;
}

class SignInTest : public ::testing::Test {
 public:
  SignInTest() {
    // The session file lives under runtime/, so that directory must exist before the handler first
    // writes it.
    std::filesystem::create_directories(dir_ / "runtime");
    sender_ = std::make_shared<CodeMailbox>();
  }
  // local = true selects the plim_dev_* cookie names without Secure (NormalModeCookies checks the
  // other mode). The stub renderer prints the page name, csrf and message so bodies can be
  // searched for them, and now returns now_ so the clock only moves when a test moves it.
  Options options() {
    Options o;
    o.session_path = dir_ / "runtime/sessions.json";
    o.emails = {"owner@example.com"};
    o.name = "Test Site";
    o.sender = sender_;
    o.local = true;
    o.logger = [this](std::string_view line) {
      // The lock keeps appends from more than one thread from interleaving on log_.
      std::lock_guard lock(log_mu_);
      log_.emplace_back(line);
    };
    o.render = [](std::string_view page, const PageValues& v) -> Result<std::string> {
      return fmt::format("<p>{} csrf={} message={}</p>", page, v.at("csrf"), v.at("message"));
    };
    o.now = [this] { return now_; };
    return o;
  }
  SignIn& signin() {
    // Built lazily so a test can change options or reset signin_ first; after a reset the next
    // call builds a new handler over the same session file.
    if (!signin_) signin_ = std::make_unique<SignIn>(options());
    return *signin_;
  }

  ResponseRecorder login(Browser& b) {
    ResponseRecorder w = recorded(signin().login_page());
    b.keep(w);
    return w;
  }
  ResponseRecorder ask_code(Browser& b, std::string email) {
    // The request is built before the form, so reading a missing login cookie with operator[]
    // (which inserts an empty entry) does not change this request's Cookie header.
    auto r = b.request("POST", "/admin/code");
    ResponseRecorder w = recorded(
        signin().request_code(r, form({{"csrf", b.cookies["plim_dev_login"]}, {"email", email}})));
    b.keep(w);
    return w;
  }
  ResponseRecorder verify(Browser& b, std::string code) {
    auto r = b.request("POST", "/admin/verify");
    ResponseRecorder w = recorded(
        signin().check_code(r, form({{"csrf", b.cookies["plim_dev_login"]}, {"code", code}})));
    b.keep(w);
    return w;
  }
  bool signed_in(Browser& b) {
    auto r = b.request("GET", "/");
    auto s = signin().current(r);
    // An error from current fails the test; only a successful lookup that found a session counts
    // as signed in.
    EXPECT_TRUE(s) << s.error().message();
    return s && s->has_value();
  }
  // Signs in `b` as the owner and returns the code used.
  std::string sign_in(Browser& b) {
    login(b);
    // Counting before and after checks that this one request sent exactly one message, even when
    // earlier steps in the same test sent others.
    size_t before = sender_->messages().size();
    ask_code(b, "owner@example.com");
    auto sent = sender_->messages();
    EXPECT_EQ(sent.size(), before + 1);
    std::string code = code_of(sent.back());
    auto w = verify(b, code);
    // 303 is the redirect given for an accepted code.
    EXPECT_EQ(w.code, 303);
    return code;
  }

  TempDir dir_;
  // Shared with the options, so the test reads every message the handler sent.
  std::shared_ptr<CodeMailbox> sender_;
  // Starts at real time; tests add to it to pass expiry and window limits.
  std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
  std::mutex log_mu_;
  std::vector<std::string> log_;
  std::unique_ptr<SignIn> signin_;
};

TEST_F(SignInTest, WholeSignInAndSignOut) {
  Browser b;
  auto page = login(b);
  EXPECT_EQ(page.code, 200);
  // The login token is 64 characters, and the page embeds the same value as its csrf field.
  ASSERT_EQ(b.cookies["plim_dev_login"].size(), 64u);
  EXPECT_NE(page.body.find("csrf=" + b.cookies["plim_dev_login"]), std::string::npos);
  std::string set_login(page.sent_headers.get("Set-Cookie"));
  // In local mode the login cookie lasts 600 seconds, is HttpOnly and SameSite=Strict, and has no
  // Secure flag.
  EXPECT_NE(set_login.find("Path=/; Expires="), std::string::npos) << set_login;
  EXPECT_NE(set_login.find("Max-Age=600; HttpOnly; SameSite=Strict"), std::string::npos)
      << set_login;
  EXPECT_EQ(set_login.find("Secure"), std::string::npos);

  auto asked = ask_code(b, "  Owner@Example.COM ");
  EXPECT_EQ(asked.code, 200);
  EXPECT_NE(asked.body.find("<p>verify csrf="), std::string::npos);
  // The reply to a code request carries a Content-Security-Policy with a sha256 script source.
  EXPECT_NE(std::string(asked.sent_headers.get("Content-Security-Policy")).find("'sha256-"),
            std::string::npos);
  auto sent = sender_->messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, "owner@example.com");
  EXPECT_EQ(sent[0].subject, "Your PlimCMS sign-in code");
  std::string code = code_of(sent[0]);
  ASSERT_EQ(code.size(), 6u);
  EXPECT_NE(sent[0].text.find("Your sign-in code for localhost:8080 is:"), std::string::npos);

  auto ok = verify(b, code);
  EXPECT_EQ(ok.code, 303);
  EXPECT_EQ(ok.sent_headers.get("Location"), "/");
  // A successful verify clears the login cookie and sets a 64-character session cookie.
  EXPECT_EQ(b.cookies.count("plim_dev_login"), 0u);
  ASSERT_EQ(b.cookies["plim_dev_session"].size(), 64u);
  EXPECT_TRUE(signed_in(b));
  // The session file must be readable and writable by its owner only.
  EXPECT_EQ(std::filesystem::status(dir_ / "runtime/sessions.json").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::string stored = dir_.read("runtime/sessions.json");
  // The file must not contain the raw session token from the cookie.
  EXPECT_EQ(stored.find(b.cookies["plim_dev_session"]), std::string::npos)
      << "the session token itself is stored";

  auto r = b.request("POST", "/admin/logout");
  ResponseRecorder out = recorded(signin().sign_out(r));
  b.keep(out);
  EXPECT_EQ(out.code, 303);
  EXPECT_EQ(out.sent_headers.get("Location"), "/admin");
  EXPECT_FALSE(signed_in(b));
  // Signing out removes the only session, leaving an empty JSON object.
  EXPECT_EQ(dir_.read("runtime/sessions.json"), "{}\n");
  // The sign-in code must never appear in any log line.
  for (const auto& line : log_) EXPECT_EQ(line.find(code), std::string::npos) << line;
}

TEST_F(SignInTest, RefusedCodes) {
  struct Case {
    std::string name;
    // Arranges the browser after the owner's code was requested; returns the code to try.
    std::function<std::string(SignInTest&, Browser&, const std::string& code)> arrange;
    int status;
  };
  // Each case starts from a fresh sign-in attempt; status 401 means the code was refused, 403 that
  // the login cookie was unusable.
  const Case cases[] = {
      {"wrong code",
       [](auto&, auto&, const auto& code) { return code == "000000" ? "000001" : "000000"; }, 401},
      {"foreign host",
       [](auto&, Browser& b, const auto& code) {
         // The code was requested on localhost:8080, so the same code from another host is
         // refused.
         b.host = "127.0.0.1:8080";
         return code;
       },
       401},
      {"expired",
       [](SignInTest& t, auto&, const auto& code) {
         // Eleven minutes passes the 600-second lifetime that the login cookie and the email's
         // "expires in 10 minutes" both state.
         t.now_ += std::chrono::minutes(11);
         return code;
       },
       401},
      {"replaced by a second request",
       [](SignInTest& t, Browser& b, const auto& code) {
         // A second request for the same owner replaces the first code, so the emailed one no
         // longer works.
         t.ask_code(b, "owner@example.com");
         return code;
       },
       401},
      {"login cookie missing",
       [](auto&, Browser& b, const auto& code) {
         b.cookies.clear();
         return code;
       },
       403},
      {"login cookie of the wrong length",
       [](auto&, Browser& b, const auto& code) {
         b.cookies["plim_dev_login"] += "0";
         return code;
       },
       403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh handler per case keeps failed tries and rate limits from carrying over; no case
    // signs in, so the shared session file stays empty.
    signin_.reset();
    Browser b;
    login(b);
    ask_code(b, "owner@example.com");
    std::string code = code_of(sender_->messages().back());
    std::string tried = c.arrange(*this, b, code);
    auto w = verify(b, tried);
    EXPECT_EQ(w.code, c.status);
    // A refused code renders the verify page again with the message; a bad login cookie gets a
    // plain-text reply instead.
    if (c.status == 401) {
      EXPECT_NE(w.body.find("message=That code is invalid or expired. Try again, or request a "
                            "new code."),
                std::string::npos);
    } else {
      EXPECT_EQ(w.body, "Please reload the login page.\n");
    }
    EXPECT_FALSE(signed_in(b));
    // Undoes the expired case's clock change before the next case.
    now_ = std::chrono::system_clock::now();
  }
}

TEST_F(SignInTest, ACodeWorksOnceAndFiveTriesInAll) {
  Browser b;
  std::string code = sign_in(b);
  // The reuse fails with 403 (login cookie gone), not 401.
  EXPECT_EQ(verify(b, code).code, 403) << "the login cookie is gone after a sign-in";

  Browser c;
  login(c);
  ask_code(c, "owner@example.com");
  std::string right = code_of(sender_->messages().back());
  std::string wrong = right == "123456" ? "654321" : "123456";
  // Five wrong tries use up the code: the right code on the sixth try is refused too.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(verify(c, wrong).code, 401);
  EXPECT_EQ(verify(c, right).code, 401) << "the sixth try was accepted";
  EXPECT_FALSE(signed_in(c));
}

TEST_F(SignInTest, NonOwnersAreAnsweredAlikeAndSentNothing) {
  Browser a, b;
  login(a);
  login(b);
  b.cookies = a.cookies;  // the same login token, so the pages are comparable byte for byte
  auto owner = ask_code(a, "owner@example.com");
  signin_.reset();  // a fresh handler: same rate limits for both
  auto stranger = ask_code(b, "stranger@example.com");
  // Status, body and every header must match, so the reply does not reveal whether an address
  // belongs to an owner.
  EXPECT_EQ(owner.code, stranger.code);
  EXPECT_EQ(owner.body, stranger.body);
  EXPECT_EQ(owner.sent_headers.fields(), stranger.sent_headers.fields());
  // Only the owner's request produced a message.
  EXPECT_EQ(sender_->messages().size(), 1u);
}

TEST_F(SignInTest, RateLimits) {
  // The fourth request for one address, from different browsers and addresses.
  for (int i = 0; i < 4; ++i) {
    Browser b;
    // Each request comes from another client address, so only the three-per-address limit can
    // trigger, on the fourth request.
    b.remote = fmt::format("127.0.0.{}:1000", i + 2);
    login(b);
    EXPECT_EQ(ask_code(b, "owner@example.com").code, i < 3 ? 200 : 429) << i;
  }
  // The eleventh from one client address, for different addresses.
  signin_.reset();
  for (int i = 0; i < 11; ++i) {
    // All from the default remote but each for a new address, so the per-client limit of ten is
    // the one hit.
    Browser b;
    login(b);
    auto w = ask_code(b, fmt::format("someone{}@example.com", i));
    EXPECT_EQ(w.code, i < 10 ? 200 : 429) << i;
    if (i == 10) {
      EXPECT_EQ(w.body, "Too many requests. Please try again in 15 minutes.\n");
    }
  }
  // The 41st overall.
  signin_.reset();
  for (int i = 0; i < 41; ++i) {
    Browser b;
    // Distinct IPv6 clients and distinct addresses leave only the overall limit of forty.
    b.remote = fmt::format("[::{}]:1000", i + 1);
    login(b);
    EXPECT_EQ(ask_code(b, fmt::format("p{}@example.com", i)).code, i < 40 ? 200 : 429) << i;
  }
  // Windows end.
  now_ += std::chrono::minutes(16);
  Browser late;
  login(late);
  EXPECT_EQ(ask_code(late, "owner@example.com").code, 200);
}

TEST_F(SignInTest, FailedDeliveryWithdrawsTheCode) {
  // The failing mailbox still records the message, so code_of can read the code that was
  // withdrawn.
  sender_->failing = true;
  Browser b;
  login(b);
  ask_code(b, "owner@example.com");
  std::string code = code_of(sender_->messages().back());
  EXPECT_EQ(verify(b, code).code, 401);
  // Exactly one log line, and it does not include the code.
  EXPECT_EQ(log_, std::vector<std::string>{"Admin login email could not be delivered. Check the "
                                           "email provider configuration."});
}

TEST_F(SignInTest, SiteEmailTemplatesReplaceTheBodiesOrStopTheCode) {
  auto o = options();
  o.render_email = [](std::string_view name,
                      const std::map<std::string, std::string>& v) -> Result<mailer::Message> {
    // Only the "sign-in" template is provided; any other name fails.
    if (name != "sign-in") return fail("missing mailers/sign-in.email.txt");
    return mailer::Message{"", "ignored", "Code " + v.at("code") + " for " + v.at("host"), "",
                           "<b>" + v.at("code") + "</b>"};
  };
  signin_ = std::make_unique<SignIn>(o);
  Browser b;
  login(b);
  ask_code(b, "owner@example.com");
  auto m = sender_->messages().back();
  // The template's subject ("ignored") is not used; the built-in subject stays, while the text and
  // HTML bodies come from the template.
  EXPECT_EQ(m.subject, "Your PlimCMS sign-in code");
  EXPECT_EQ(m.text.substr(0, 5), "Code ");
  EXPECT_EQ(m.html, "<b>" + code_of(m) + "</b>");

  o.render_email = [](std::string_view, const auto&) -> Result<mailer::Message> {
    return fail("missing mailers/sign-in.email.txt");
  };
  signin_ = std::make_unique<SignIn>(o);
  Browser c;
  login(c);
  ask_code(c, "owner@example.com");
  // Waits up to ten seconds for outstanding deliveries, so the counts below see any send still
  // pending.
  wait_for_deliveries(std::chrono::seconds(10));
  // When the template fails, no second message is sent and one line is logged.
  EXPECT_EQ(sender_->messages().size(), 1u);
  EXPECT_EQ(log_.size(), 1u);
}

TEST_F(SignInTest, RemovedOwnerCannotUseTheirCode) {
  Browser b;
  login(b);
  ask_code(b, "owner@example.com");
  std::string code = code_of(sender_->messages().back());
  auto o = options();
  o.emails = {"other@example.com"};
  auto rebuilt = std::make_unique<SignIn>(o);
  std::swap(signin_, rebuilt);
  EXPECT_EQ(verify(b, code).code, 401);
}

TEST_F(SignInTest, TwoHandlersShareTheSessionFile) {
  // A second handler over the same session file, standing in for another process.
  SignIn other(options());
  Browser b;
  sign_in(b);
  auto r = b.request("GET", "/");
  auto seen = other.current(r);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->has_value()) << "a sign-in in one process is not seen by the other";
  (void)other.sign_out(r);
  EXPECT_FALSE(signed_in(b)) << "a sign-out in one process is not seen by the other";
}

TEST_F(SignInTest, SessionsAreBoundToTheirHostAndRenewed) {
  Browser b;
  sign_in(b);
  Browser elsewhere = b;
  elsewhere.host = "127.0.0.1:8080";
  // A session cookie is refused on another host name and on another port.
  EXPECT_FALSE(signed_in(elsewhere));
  elsewhere.host = "localhost:8081";
  EXPECT_FALSE(signed_in(elsewhere));

  now_ += std::chrono::hours(24 * 29);
  auto r = b.request("POST", "/admin/activity");
  auto renewed = signin().renew(r);
  ASSERT_TRUE(renewed);
  // Renewal sends the cookie again with Max-Age 2592000, that is 30 * 86400 seconds.
  EXPECT_NE(httpd::format_set_cookie(*renewed).find("Max-Age=2592000"), std::string::npos);
  now_ += std::chrono::hours(24 * 29);
  // 58 days after sign-in the session lives only because renewal at day 29 moved its expiry to day
  // 59.
  EXPECT_TRUE(signed_in(b)) << "renewal did not move the expiry";
  now_ += std::chrono::hours(24 * 2);
  // At day 60 the session has expired, and renewing it fails with an error that session_error
  // turns into 503.
  EXPECT_FALSE(signed_in(b));
  auto late = signin().renew(r);
  ASSERT_FALSE(late);
  EXPECT_EQ(recorded(signin().session_error(late.error())).code, 503);
}

TEST_F(SignInTest, PageViewsWithinAMinuteRewriteTheSessionFileOnce) {
  Browser b;
  sign_in(b);
  auto r = b.request("GET", "/");
  // 61 seconds after sign-in, the first renewal rewrites the session file.
  now_ += std::chrono::seconds(61);
  ASSERT_TRUE(signin().renew(r));
  const std::string renewed = dir_.read("runtime/sessions.json");
  // 30 seconds after that write, the renewal still returns a 30-day cookie but leaves the file as
  // it is.
  now_ += std::chrono::seconds(30);
  auto again = signin().renew(r);
  ASSERT_TRUE(again) << "a renewal within the minute failed";
  EXPECT_EQ(again->max_age, 30 * 86400) << "the cookie is still sent again";
  EXPECT_EQ(dir_.read("runtime/sessions.json"), renewed) << "the file was rewritten";
  // 61 seconds after the last write, renewal writes the file again.
  now_ += std::chrono::seconds(31);
  ASSERT_TRUE(signin().renew(r));
  EXPECT_NE(dir_.read("runtime/sessions.json"), renewed) << "a renewal after the minute was lost";
}

TEST_F(SignInTest, NormalModeCookies) {
  auto o = options();
  o.local = false;
  signin_ = std::make_unique<SignIn>(o);
  ResponseRecorder w = recorded(signin().login_page());
  std::string set(w.sent_headers.get("Set-Cookie"));
  // Outside local mode the login cookie takes the __Host- prefix and the Secure flag.
  EXPECT_EQ(set.rfind("__Host-plim-login=", 0), 0u) << set;
  EXPECT_NE(set.find("; Secure"), std::string::npos) << set;
}

TEST_F(SignInTest, DamagedSessionFileAnswers503) {
  Browser b;
  sign_in(b);
  // "null" is valid JSON but not a session file, so current must fail rather than treat it as no
  // sessions.
  dir_.write("runtime/sessions.json", "null");
  auto r = b.request("GET", "/");
  auto s = signin().current(r);
  ASSERT_FALSE(s);
  ResponseRecorder w = recorded(signin().session_error(s.error()));
  EXPECT_EQ(w.code, 503);
  EXPECT_EQ(w.body, "Sign-in is temporarily unavailable. Please try again shortly.\n");
  EXPECT_EQ(log_.back(), "Admin session storage unavailable: invalid session file");
  // The damaged file is left untouched.
  EXPECT_EQ(dir_.read("runtime/sessions.json"), "null");
}

TEST(AdminPage, TrustedScriptsJoinThePolicy) {
  ResponseRecorder w;
  w.headers().set("Content-Security-Policy", "default-src 'none'; script-src 'self'");
  std::string body = "<p>x</p>";
  // The script is appended to the body and its hash source added to the script-src directive,
  // right after the directive name and before the existing 'self'.
  append_trusted_script(w, body, "alert(1)");
  EXPECT_EQ(body, "<p>x</p><script>alert(1)</script>");
  EXPECT_EQ(w.headers().get("Content-Security-Policy"),
            "default-src 'none'; script-src" + script_source("alert(1)") + " 'self'");
  ResponseRecorder plain;
  plain.headers().set("Content-Security-Policy", "default-src 'none'");
  // Without a script-src directive, one is added at the end holding only the hash.
  append_trusted_script(plain, body, "x");
  EXPECT_EQ(plain.headers().get("Content-Security-Policy"),
            "default-src 'none'; script-src" + script_source("x"));
  // script_source returns its source with a leading space, as the concatenations above rely on.
  EXPECT_EQ(script_source(""), " 'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(AdminPage, BuiltInEmailEscapesTheHost) {
  auto m = email_message("a@example.com", "012345", "<x>&\"'");
  // The host is HTML-escaped in the HTML body: <, >, &, " and ' each become an entity.
  EXPECT_NE(m.html.find("code for &lt;x&gt;&amp;&#34;&#39; is:"), std::string::npos) << m.html;
  EXPECT_NE(m.text.find("\n\n012345\n\nIt expires in 10 minutes"), std::string::npos);
}

}  // namespace
}  // namespace plim::owner
