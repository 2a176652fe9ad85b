/*
 * Tests the local email preview. Preview::create accepts only a loopback HTTP origin that has an
 * explicit port. send stores a message under a 64-digit lowercase hex id and passes the full
 * address to an open callback, logging the address when opening fails. serve_http renders the
 * stored message as an HTML page with restrictive headers. Most tests use Fixture, whose logger,
 * opener and clock are plain members the test reads and moves; the XdgOpen tests change PATH to
 * reach the default opener, and the last test mounts the handler on a real server.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "httpd/recorder.h"
#include "httpd/server.h"
#include "mailer/http_client.h"
#include "mailpreview/preview.h"
#include "support/local_get.h"
#include "support/temp_dir.h"

namespace plim::mailpreview {
namespace {

using namespace std::chrono_literals;
using httpd::ResponseRecorder;

// The origin every Fixture preview is created with; its 21 characters are stripped from an opened
// address to leave the path, and get sends the matching Host.
constexpr std::string_view kOrigin = "http://127.0.0.1:4173";
// Body of the 404 for a well-formed id that is unknown or past its lifetime, unlike the generic
// not-found text that malformed or refused requests get.
constexpr std::string_view kExpired = "This email preview has expired or is no longer available.\n";

// A preview whose browser and clock the test controls.
struct Fixture {
  // Every address handed to the opener, in order, including those the opener then fails on.
  std::vector<std::string> opened;
  std::vector<std::string> logged;
  // Fixed starting time; tests advance it to push stored messages past their lifetime.
  Clock::time_point now = Clock::from_time_t(1'800'000'000);
  // When false the opener still records the address but returns an error, which makes the preview
  // log the address instead.
  bool browser_works = true;
  std::unique_ptr<Preview> preview;

  explicit Fixture(std::string_view origin = kOrigin) {
    Preview::Options o;
    o.logger = [this](std::string_view line) { logged.emplace_back(line); };
    // Records before failing, so a test can compare the logged line with the last recorded
    // address.
    o.open = [this](const Context&, const std::string& address) -> Status {
      opened.push_back(address);
      if (!browser_works) return fail("no browser");
      return {};
    };
    o.now = [this] { return now; };
    auto p = Preview::create(origin, "Studio Nord", "hello@example.com", std::move(o));
    EXPECT_TRUE(p.has_value());
    if (p) preview = std::move(*p);
  }

  // Sends a message and returns the path its preview was opened at.
  std::string send(mailer::Message m) {
    EXPECT_TRUE(preview->send(Context::background(), m).has_value());
    // Removing kOrigin's length leaves a path that starts with kPathPrefix; an empty result means
    // nothing was opened.
    return opened.empty() ? "" : opened.back().substr(std::string(kOrigin).size());
  }

  // Serves one request directly, with no server in between; adjust runs after the defaults so a
  // case can override the host, headers or peer.
  ResponseRecorder get(const std::string& path, std::function<void(httpd::Request&)> adjust = {}) {
    httpd::Request r = plim::testing::local_get(path);
    // serve_http answers 404 unless Host is exactly the origin's host and port, so every default
    // request sets it.
    r.host = "127.0.0.1:4173";
    if (adjust) adjust(r);
    ResponseRecorder w;
    preview->serve_http(r, w);
    return w;
  }
};

// Both bodies are set, and the HTML holds a tag and an entity so tests can see how each is
// escaped; reply_to stays empty, so the Reply-To row appears only where a test sets it.
mailer::Message message(std::string subject) {
  mailer::Message m;
  m.to = "owner@example.org";
  m.subject = std::move(subject);
  m.text = "Your code is 123456.";
  m.html = "<p>Your code is <b>123456</b> &amp; more.</p>";
  return m;
}

TEST(Preview, CreateAcceptsOnlyALoopbackHttpOrigin) {
  // Accepted: 127.x addresses and [::1] with a numeric port. Refused: host names, https, a
  // missing, empty or non-numeric port, any path, query, fragment or user info, other hosts and
  // the unspecified addresses.
  struct Case {
    std::string origin;
    bool ok;
  } cases[] = {
      {"http://127.0.0.1:4173", true},    {"http://127.8.9.10:1", true},
      {"http://[::1]:4173", true},        {"http://localhost:4173", false},
      {"https://127.0.0.1:4173", false},  {"http://127.0.0.1", false},
      {"http://127.0.0.1:", false},       {"http://127.0.0.1:4173/", false},
      {"http://127.0.0.1:4173/x", false}, {"http://127.0.0.1:4173?x", false},
      {"http://127.0.0.1:4173#x", false}, {"http://u@127.0.0.1:4173", false},
      {"http://192.168.1.2:4173", false}, {"http://0.0.0.0:4173", false},
      {"http://[::]:4173", false},        {"127.0.0.1:4173", false},
      {"http://127.0.0.1:port", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    auto p = Preview::create(c.origin, "", "");
    EXPECT_EQ(p.has_value(), c.ok);
    // Only refusals carry a message to check; a wrong accept or refuse is already reported by the
    // line above.
    if (!c.ok && !p) {
      EXPECT_EQ(p.error().message(), "email previews require a loopback HTTP address");
    }
  }
}

TEST(Preview, SendOpensThePreviewAndTheHandlerShowsIt) {
  Fixture f;
  mailer::Message m = message("Your <sign-in> code");
  m.reply_to = "visitor@example.net";
  std::string path = f.send(m);
  ASSERT_EQ(f.opened.size(), 1u);
  ASSERT_TRUE(path.starts_with(kPathPrefix)) << path;
  const std::string id = path.substr(kPathPrefix.size());
  // Exactly 64 lowercase hex digits, the only id form the handler's path check lets through.
  EXPECT_EQ(id.size(), 64u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(f.logged.empty());

  ResponseRecorder w = f.get(path);
  EXPECT_EQ(w.code, 200);
  EXPECT_EQ(w.sent_headers.get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(w.sent_headers.get("Cache-Control"), "private, no-store");
  EXPECT_EQ(w.sent_headers.get("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(w.sent_headers.get("X-Content-Type-Options"), "nosniff");
  // Scripts, forms and framing of the page are blocked, while inline style, data images and the
  // same-origin frame that carries the HTML body are allowed.
  EXPECT_EQ(w.sent_headers.get("Content-Security-Policy"),
            "default-src 'none'; style-src 'unsafe-inline'; img-src data:; frame-src 'self'; "
            "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
  const std::string& page = w.body;
  // The subject's angle brackets reach the title escaped, so a subject cannot add markup to the
  // page.
  EXPECT_NE(page.find("<title>Your &lt;sign-in&gt; code \xc2\xb7 Email preview</title>"),
            std::string::npos);
  EXPECT_NE(page.find("PlimCMS email preview"), std::string::npos);
  EXPECT_NE(page.find("Local development \xc2\xb7 Not sent"), std::string::npos);
  EXPECT_NE(page.find("<strong style=\"overflow-wrap:anywhere\">Studio Nord</strong>"),
            std::string::npos);
  EXPECT_NE(page.find("&lt;hello@example.com&gt;"), std::string::npos);
  EXPECT_NE(page.find(">owner@example.org<"), std::string::npos);
  EXPECT_NE(page.find(">Reply-To<"), std::string::npos);
  EXPECT_NE(page.find("<time datetime=\"" + rfc3339(f.now) + "\">" + long_date(f.now) + "</time>"),
            std::string::npos);
  // The HTML body is an attribute value of a sandboxed frame, never markup of the page.
  EXPECT_NE(
      page.find("<iframe title=\"Email message\" sandbox=\"\" referrerpolicy=\"no-referrer\""),
      std::string::npos);
  // The HTML body is escaped once more to fit inside srcdoc, so its own &amp; appears as
  // &amp;amp;.
  EXPECT_NE(
      page.find(
          "srcdoc=\"&lt;p&gt;Your code is &lt;b&gt;123456&lt;/b&gt; &amp;amp; more.&lt;/p&gt;\""),
      std::string::npos);
  // No raw tag from the message body appears in the page's own markup.
  EXPECT_EQ(page.find("<b>123456"), std::string::npos);
  EXPECT_NE(page.find("<summary"), std::string::npos);
  EXPECT_NE(page.find("Plain-text version"), std::string::npos);
  EXPECT_NE(page.find("Preview available for 10 minutes while plim dev is running."),
            std::string::npos);

  // HEAD gets the same status as GET but no body.
  httpd::Request head = plim::testing::local_get(path);
  head.method = "HEAD";
  head.host = "127.0.0.1:4173";
  ResponseRecorder hw;
  f.preview->serve_http(head, hw);
  EXPECT_EQ(hw.code, 200);
  EXPECT_EQ(hw.body, "");
}

TEST(Preview, WithoutHtmlOnlyThePreformattedTextShows) {
  Fixture f;
  mailer::Message m = message("Plain");
  // Without HTML there is no frame and no plain-text toggle; the text is shown in a pre block that
  // keeps whitespace and escapes markup.
  m.html.clear();
  m.text = "Line one\n<not markup>";
  ResponseRecorder w = f.get(f.send(m));
  EXPECT_EQ(w.code, 200);
  EXPECT_EQ(w.body.find("<iframe"), std::string::npos);
  EXPECT_EQ(w.body.find("Plain-text version"), std::string::npos);
  EXPECT_EQ(w.body.find(">Reply-To<"), std::string::npos);
  EXPECT_NE(w.body.find("white-space:pre-wrap"), std::string::npos);
  EXPECT_NE(w.body.find("Line one\n&lt;not markup&gt;</pre>"), std::string::npos);
}

TEST(Preview, RequestsThatAreNotFromThisBrowserFindNothing) {
  Fixture f;
  const std::string path = f.send(message("Hi"));
  // Only a Host equal to the origin's, an Origin and Sec-Fetch-Site that point to the same origin
  // when present, and a loopback peer get the page; an IPv6 loopback peer passes even though the
  // origin is IPv4.
  struct Case {
    std::string name;
    std::function<void(httpd::Request&)> adjust;
    int status;
  } cases[] = {
      {"as sent", [](httpd::Request&) {}, 200},
      {"same origin", [](httpd::Request& r) { r.headers.set("Origin", "http://127.0.0.1:4173"); },
       200},
      {"same site", [](httpd::Request& r) { r.headers.set("Sec-Fetch-Site", "same-origin"); }, 200},
      {"localhost by name", [](httpd::Request& r) { r.host = "localhost:4173"; }, 404},
      {"other port", [](httpd::Request& r) { r.host = "127.0.0.1:4174"; }, 404},
      {"no port", [](httpd::Request& r) { r.host = "127.0.0.1"; }, 404},
      {"other origin", [](httpd::Request& r) { r.headers.set("Origin", "http://evil.example"); },
       404},
      {"null origin", [](httpd::Request& r) { r.headers.set("Origin", "null"); }, 404},
      {"cross-site", [](httpd::Request& r) { r.headers.set("Sec-Fetch-Site", "cross-site"); }, 404},
      {"remote peer", [](httpd::Request& r) { r.remote_addr = "192.0.2.7:40000"; }, 404},
      {"ipv6 loopback peer", [](httpd::Request& r) { r.remote_addr = "[::1]:40000"; }, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseRecorder w = f.get(path, c.adjust);
    EXPECT_EQ(w.code, c.status);
    // A refused request gets the generic text, not kExpired, so it does not reveal whether the id
    // exists.
    if (c.status == 404) {
      EXPECT_EQ(w.body, "404 page not found\n");
    }
    // Every answer, refused or not, forbids caching.
    EXPECT_EQ(w.sent_headers.get("Cache-Control"), "private, no-store");
  }
}

TEST(Preview, MethodsAndPaths) {
  Fixture f;
  const std::string path = f.send(message("Hi"));
  httpd::Request post = plim::testing::local_get(path);
  post.method = "POST";
  post.host = "127.0.0.1:4173";
  ResponseRecorder w;
  f.preview->serve_http(post, w);
  // Any method other than GET and HEAD gets 405 with an Allow header.
  EXPECT_EQ(w.code, 405);
  EXPECT_EQ(w.sent_headers.get("Allow"), "GET, HEAD");
  EXPECT_EQ(w.body, "Method not allowed\n");

  // The bare prefix, one digit over, one digit short and a look-alike prefix all fail the path
  // check and get the generic text.
  for (const std::string& bad :
       {std::string(kPathPrefix), path + "0", path.substr(0, path.size() - 1),
        "/_plim/email-preview-" + path.substr(kPathPrefix.size())}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(f.get(bad).body, "404 page not found\n");
  }
  // A well-formed id that was never issued is answered like an expired one.
  ResponseRecorder unknown = f.get(std::string(kPathPrefix) + std::string(64, 'a'));
  EXPECT_EQ(unknown.code, 404);
  EXPECT_EQ(unknown.body, kExpired);
}

TEST(Preview, MessagesExpireAfterTenMinutesAndTwentyAreKept) {
  Fixture f;
  const std::string first = f.send(message("first"));
  // At 9 min 59 s the page is still served; at exactly 10 minutes it is gone.
  f.now += 9min + 59s;
  EXPECT_EQ(f.get(first).code, 200);
  f.now += 1s;
  EXPECT_EQ(f.get(first).body, kExpired);

  std::vector<std::string> paths;
  // Twenty-one sends into a store that keeps twenty: only the oldest of them is evicted, so
  // paths[1] to paths[20] still resolve.
  for (int i = 0; i < 21; ++i) paths.push_back(f.send(message("m" + std::to_string(i))));
  EXPECT_EQ(f.get(paths[0]).body, kExpired);  // the 21st dropped the oldest
  for (int i = 1; i < 21; ++i) EXPECT_EQ(f.get(paths[static_cast<size_t>(i)]).code, 200) << i;
}

TEST(Preview, SendChecksSizesAndTheContext) {
  Fixture f;
  struct Case {
    std::string name;
    mailer::Message m;
    bool ok;
  } cases[] = {
      {"html at limit",
       [] {
         // The limits are inclusive: 262144 bytes (256 KiB) of HTML is accepted and one byte more
         // is refused; text hits the same ceiling, shown here from the refusing side.
         auto m = message("x");
         m.html = std::string(262144, 'h');
         return m;
       }(),
       true},
      {"html over",
       [] {
         auto m = message("x");
         m.html = std::string(262145, 'h');
         return m;
       }(),
       false},
      {"text over",
       [] {
         auto m = message("x");
         m.text = std::string(262145, 't');
         return m;
       }(),
       false},
      {"envelope at limit",
       [] {
         // Subject, recipient and Reply-To share an 8192-byte budget: 8172 subject bytes, plus the
         // 17-byte recipient, plus a 3-byte Reply-To is exactly 8192 and passes; a 4-byte Reply-To
         // makes 8193 and fails.
         auto m = message(std::string(8192 - 17 - 3, 's'));
         m.reply_to = "a@b";
         return m;
       }(),
       true},
      {"envelope over",
       [] {
         auto m = message(std::string(8192 - 17 - 3, 's'));
         m.reply_to = "ab@c";
         return m;
       }(),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = f.preview->send(Context::background(), c.m);
    EXPECT_EQ(st.has_value(), c.ok);
    if (!c.ok && !st) {
      EXPECT_EQ(st.error().message(), "email preview exceeds size limits");
    }
  }
  // With a canceled context, send fails with the canceled error before the opener runs, so the
  // opened count does not change.
  Context done = Context::background().with_cancel();
  done.cancel();
  const size_t opened = f.opened.size();
  auto st = f.preview->send(done, message("late"));
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(is(st.error(), canceled_error()));
  EXPECT_EQ(f.opened.size(), opened);
}

TEST(Preview, WithoutABrowserTheAddressIsLogged) {
  Fixture f;
  f.browser_works = false;
  mailer::Message m = message("Hi");
  ASSERT_TRUE(f.preview->send(Context::background(), m).has_value());
  ASSERT_EQ(f.logged.size(), 1u);
  // A failed open does not fail send; the full address is logged once after a fixed sentence.
  EXPECT_EQ(f.logged[0], "Open this local email preview: " + f.opened.back());
}

TEST(Preview, DefaultSenderWhenNoneIsConfigured) {
  std::string opened;
  Preview::Options o;
  o.open = [&](const Context&, const std::string& address) -> Status {
    opened = address;
    return {};
  };
  // An empty sender name and address fall back to the defaults checked below.
  auto p = Preview::create(kOrigin, "", "", std::move(o));
  ASSERT_TRUE(p.has_value());
  ASSERT_TRUE((*p)->send(Context::background(), message("Hi")).has_value());
  httpd::Request r = plim::testing::local_get(opened.substr(kOrigin.size()));
  r.host = "127.0.0.1:4173";
  ResponseRecorder w;
  (*p)->serve_http(r, w);
  EXPECT_NE(w.body.find(">PlimCMS</strong>"), std::string::npos);
  EXPECT_NE(w.body.find("&lt;preview@localhost&gt;"), std::string::npos);
}

// The real opener runs xdg-open from PATH; a recording stand-in takes its place here.
class XdgOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    // An unset PATH is saved as empty; TearDown restores the saved value after every test.
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    record_ = dir_ / "opened.txt";
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }
  // Installs a stand-in xdg-open that appends its arguments to opened.txt and exits `code`.
  void install(int code) {
    std::filesystem::create_directories(dir_ / "bin");
    // install places the script in bin under the temp dir and puts that directory ahead of the
    // saved PATH, so this script is the one found.
    const std::string script = dir_ / "bin/xdg-open";
    // Each run appends its arguments and a newline to record_ and exits with code; the single
    // quotes keep the record path one word.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << record_ << "'\nexit "
                          << code << "\n";
    ::chmod(script.c_str(), 0755);
    ::setenv("PATH", (dir_ / "bin:" + saved_path_).c_str(), 1);
  }
  plim::testing::TempDir dir_;
  std::string saved_path_;
  std::string record_;
};

TEST_F(XdgOpen, OpensTheAddressWithXdgOpen) {
  // No open option is given, so create uses the default opener, which finds the recording script.
  install(0);
  std::vector<std::string> logged;
  auto p = Preview::create(kOrigin, "", "", [&](std::string_view l) { logged.emplace_back(l); });
  ASSERT_TRUE(p.has_value());
  ASSERT_TRUE((*p)->send(Context::background(), message("Hi")).has_value());
  const std::string opened = dir_.read("opened.txt");
  EXPECT_TRUE(opened.starts_with(std::string(kOrigin) + std::string(kPathPrefix))) << opened;
  // Origin, then prefix, then 64 id digits, then the newline printf appends: 21 + prefix + 65
  // characters.
  EXPECT_EQ(opened.size(), kOrigin.size() + kPathPrefix.size() + 64 + 1);
  EXPECT_TRUE(logged.empty());
}

TEST_F(XdgOpen, AFailingOrMissingOpenerLogsTheAddress) {
  for (bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "missing" : "failing");
    // Missing: PATH names a directory that is never created, so no opener is found. Failing: the
    // script exits 3. In both cases send succeeds and logs the address.
    if (missing) {
      ::setenv("PATH", (dir_ / "empty").c_str(), 1);
    } else {
      install(3);
    }
    std::vector<std::string> logged;
    auto p = Preview::create(kOrigin, "", "", [&](std::string_view l) { logged.emplace_back(l); });
    ASSERT_TRUE(p.has_value());
    ASSERT_TRUE((*p)->send(Context::background(), message("Hi")).has_value());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with(
        "Open this local email preview: http://127.0.0.1:4173/_plim/email-preview/"));
  }
}

// The handler mounted on a real server, reached over HTTP like a browser on this machine.
TEST(Preview, ServedThroughAnHttpServer) {
  std::unique_ptr<Preview> preview;
  auto server = httpd::Server::listen({}, [&](httpd::Request& r, httpd::ResponseWriter& w) {
    // Only prefixed paths reach the preview; preview is assigned below, before the first request
    // is made.
    if (r.path.starts_with(kPathPrefix)) return preview->serve_http(r, w);
    httpd::http_error(w, "not here", 404);
  });
  ASSERT_TRUE(server.has_value());
  std::thread serving([&] { (void)(*server)->serve(); });
  // Built from the server's bound address, which must be loopback for create to accept it.
  const std::string origin = "http://" + (*server)->address();
  std::string opened;
  Preview::Options o;
  o.open = [&](const Context&, const std::string& address) -> Status {
    opened = address;
    return {};
  };
  preview = std::move(*Preview::create(origin, "Studio", "hello@example.com", std::move(o)));
  ASSERT_TRUE(preview->send(Context::background(), message("Over HTTP")).has_value());

  mailer::HttpRequest get;
  get.method = "GET";
  get.url = opened;
  // Caps the response body read at 1 MiB.
  get.max_body = 1 << 20;
  auto answer = mailer::http_do(Context::background(), get);
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  EXPECT_EQ(answer->status, 200);
  EXPECT_NE(answer->body.find(
                "<h1 style=\"margin:0 0 "
                "16px;font-size:22px;line-height:1.3;overflow-wrap:anywhere\">Over HTTP</h1>"),
            std::string::npos);
  // Same server and path, but reached by the name localhost, so the Host check answers 404.
  get.url = "http://localhost:" + std::to_string((*server)->port()) + opened.substr(origin.size());
  auto by_name = mailer::http_do(Context::background(), get);
  ASSERT_TRUE(by_name.has_value());
  EXPECT_EQ(by_name->status, 404);

  (void)(*server)->shutdown(2s);
  // shutdown makes serve return, so the serving thread can be joined.
  serving.join();
}

}  // namespace
}  // namespace plim::mailpreview
