/*
 * Drives the editor Handler with hand-built requests against a fake content backend and a mailbox
 * that captures sign-in codes. Requests come from EditorTest::request, which adds the Host,
 * cookies, Origin and Content-Type, and responses from send, which replays them through serve_http
 * and copies each Set-Cookie back into cookies_. sign_in walks GET /admin, POST /admin/code and
 * POST /admin/verify in that order and reads the session's anti-forgery token from the session
 * file. The tests then cover the gates, setup pages, assets, editor context, page and theme saves,
 * uploads and sign-out, and check that refused requests never reach the backend's save.
 */
#include "editor/handler.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "editor/assets.h"
#include "httpd/recorder.h"
#include "support/code_mailbox.h"
#include "support/cookie_jar.h"
#include "support/temp_dir.h"

namespace plim::editor {
namespace {

using httpd::ResponseRecorder;
using testing::code_of;
using testing::CodeMailbox;
using testing::TempDir;

// Serves a fixed document and records every update passed to save, including ones it then fails,
// so an empty saves list proves no save was attempted.
class FakeBackend : public editstore::Backend {
 public:
  Result<editstore::Document> read() override {
    // The mutex guards all fields because the concurrent-upload test runs serve_http on a second
    // thread.
    std::lock_guard lock(mu);
    if (!read_error.empty()) return fail(read_error);
    return doc;
  }
  Status save(const editstore::Update& u) override {
    std::lock_guard lock(mu);
    saves.push_back(u);
    if (save_error) return fail(*save_error);
    return {};
  }
  std::mutex mu;
  editstore::Document doc;
  std::string read_error;
  std::optional<Error> save_error;
  std::vector<editstore::Update> saves;
};

// A body that counts its reads and can be held open until released.
class WatchedBody : public httpd::BodyReader {
 public:
  explicit WatchedBody(std::string data, bool hold = false) : data_(std::move(data)), hold_(hold) {}
  // Each call counts as a read before it can block, so a count of zero shows the body was never
  // touched.
  Result<size_t> read(std::span<char> out) override {
    reads++;
    // While held, the first read marks itself started, wakes wait_started, and blocks until
    // release clears hold_; later reads do not block.
    if (hold_) {
      std::unique_lock lock(mu_);
      started_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return !hold_; });
    }
    // Copies at most out.size() bytes from the current position and returns 0 once all data is
    // consumed.
    size_t n = std::min(out.size(), data_.size() - pos_);
    std::copy_n(data_.data() + pos_, n, out.data());
    pos_ += n;
    return n;
  }
  // Lets the test know the handler is already inside the body read before it sends a competing
  // request.
  void wait_started() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return started_; });
  }
  void release() {
    std::lock_guard lock(mu_);
    hold_ = false;
    cv_.notify_all();
  }
  std::atomic<int> reads = 0;

 private:
  std::string data_;
  size_t pos_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  bool hold_;
  bool started_ = false;
};

struct FilePartSpec {
  std::string field;
  std::string bytes;
};
// Fields first, then one part per file with a fixed filename and octet-stream type, then the
// closing "--BOUNDARY--" line; two files may share a field name.
std::string multipart(const std::vector<std::pair<std::string, std::string>>& fields,
                      const std::vector<FilePartSpec>& files) {
  std::string body;
  for (const auto& [k, v] : fields) {
    body += "--BOUNDARY\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
  }
  for (const auto& f : files) {
    body += "--BOUNDARY\r\nContent-Disposition: form-data; name=\"" + f.field +
            "\"; filename=\"f.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" + f.bytes +
            "\r\n";
  }
  return body + "--BOUNDARY--\r\n";
}

// Unlike form_escape, '~' is also percent-encoded here.
std::string urlencode(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

class EditorTest : public ::testing::Test {
 public:
  // The fake document has a theme with one :root block, a store with a /team page and one shared
  // snip, routes "/" and "/team", and version "v1".
  EditorTest() {
    std::filesystem::create_directories(dir_ / "runtime");
    backend_ = std::make_shared<FakeBackend>();
    sender_ = std::make_shared<CodeMailbox>();
    auto store = std::make_shared<snips::Store>(snips::empty_store());
    snips::Page team;
    team.Title = "Our team";
    team.Snips = snips::Entries{};
    store->Pages["/team"] = team;
    store->Shared.Snips =
        snips::Entries{{"Sharedsnip", snips::Entry{"Footer", "<p>x</p>", "", {}, {}, {}}}};
    backend_->doc = {":root {\n  --brand-1: #123456;\n}\n", store, {"/", "/team"}, "v1"};
  }
  Options options() {
    Options o;
    o.session_path = dir_ / "runtime/sessions.json";
    o.emails = {"owner@example.com"};
    o.name = "Test";
    o.sender = sender_;
    o.local = true;
    o.logger = [this](std::string_view l) {
      std::lock_guard lock(log_mu_);
      log_.emplace_back(l);
    };
    // Rendering is replaced by "[page|csrf|instructions]", so tests can read the page name and
    // values straight from the body.
    o.render = [](std::string_view page, const owner::PageValues& v) -> Result<std::string> {
      return fmt::format("[{}|{}|{}]", page, v.at("csrf"), v.at("instructions"));
    };
    o.backend = backend_;
    return o;
  }
  // The handler is built on first use from options(); tests that need other options assign
  // handler_ themselves, or reset it to get a fresh default one.
  Handler& handler() {
    if (!handler_) handler_ = std::make_unique<Handler>(options());
    return *handler_;
  }

  httpd::Request request(std::string method, std::string target, std::string body = "",
                         std::string type = "application/x-www-form-urlencoded") {
    httpd::Request r;
    r.method = std::move(method);
    r.target = target;
    // The path and raw path drop the query; the query text after '?' is kept undecoded.
    auto q = target.find('?');
    r.path = target.substr(0, q);
    r.raw_path = r.path;
    if (q != std::string::npos) r.raw_query = target.substr(q + 1);
    r.host = host_;
    r.remote_addr = "127.0.0.1:5000";
    std::string cookie;
    for (const auto& [k, v] : cookies_) cookie += (cookie.empty() ? "" : "; ") + k + "=" + v;
    if (!cookie.empty()) r.headers.add("Cookie", cookie);
    // Only POSTs get an Origin matching the host, a Content-Type and a body with a known length.
    if (r.method == "POST") {
      r.headers.add("Origin", "http://" + host_);
      r.headers.add("Content-Type", type);
      r.content_length = body.size();
      r.body = httpd::string_body(std::move(body));
    }
    return r;
  }
  ResponseRecorder send(httpd::Request& r) {
    ResponseRecorder w;
    handler().serve_http(r, w);
    // Cookies from each response are kept, so later requests carry the login and session cookies
    // like a browser.
    testing::keep_cookies(w, cookies_);
    return w;
  }
  ResponseRecorder send(std::string method, std::string target, std::string body = "") {
    auto r = request(std::move(method), std::move(target), std::move(body));
    return send(r);
  }
  // Signs in through the routes and returns the session's anti-forgery token.
  std::string sign_in() {
    send("GET", "/admin");
    // The login cookie's value is the csrf field for both the code and verify forms.
    std::string login = cookies_["plim_dev_login"];
    EXPECT_EQ(send("POST", "/admin/code", "csrf=" + login + "&email=owner%40example.com").code,
              200);
    auto done = send("POST", "/admin/verify",
                     "csrf=" + login + "&code=" + code_of(sender_->messages().back()));
    EXPECT_EQ(done.code, 303);
    // The page's csrf-token meta carries the anti-forgery token; here it is read from the file.
    std::string stored = dir_.read("runtime/sessions.json");
    // 9 is the length of "csrf": " so the token starts right there; 64 characters are taken.
    auto at = stored.find("\"csrf\": \"") + 9;
    return stored.substr(at, 64);
  }

  TempDir dir_;
  std::shared_ptr<FakeBackend> backend_;
  std::shared_ptr<CodeMailbox> sender_;
  std::unique_ptr<Handler> handler_;
  std::map<std::string, std::string> cookies_;
  std::string host_ = "localhost:8080";
  std::mutex log_mu_;
  std::vector<std::string> log_;
};

TEST_F(EditorTest, GateRefusals) {
  struct Case {
    std::string name;
    std::function<void(EditorTest&, httpd::Request&)> arrange;
    std::string method, target;
    int status;
    std::string body;
  };
  // Each case starts from a plain request and changes one thing, so the listed status and body
  // come from that one gate.
  const Case cases[] = {
      {"LAN address", [](auto&, auto& r) { r.host = "192.168.1.20:8080"; }, "GET", "/admin", 403,
       "Use the localhost address shown in your terminal.\n"},
      {"escaped path", [](auto&, auto& r) { r.has_raw_path = true; }, "GET", "/admin", 404,
       "404 page not found\n"},
      {"PUT", [](auto&, auto&) {}, "PUT", "/admin", 405, "Method not allowed\n"},
      {"HEAD of a page", [](auto&, auto&) {}, "HEAD", "/admin", 405, "Method not allowed\n"},
      {"no Origin", [](auto&, auto& r) { r.headers.remove("Origin"); }, "POST", "/admin/code", 403,
       "Please submit this form from the admin page.\n"},
      {"foreign Origin", [](auto&, auto& r) { r.headers.set("Origin", "http://evil.example"); },
       "POST", "/admin/code", 403, "Please submit this form from the admin page.\n"},
      {"https Origin in local mode",
       [](auto&, auto& r) { r.headers.set("Origin", "https://localhost:8080"); }, "POST",
       "/admin/code", 403, "Please submit this form from the admin page.\n"},
      {"unknown route", [](auto&, auto&) {}, "GET", "/admin/nothing", 404, "404 page not found\n"},
      {"context without session", [](auto&, auto&) {}, "GET", "/admin/editor-context?route=/", 404,
       "404 page not found\n"},
      {"theme without session", [](auto&, auto&) {}, "GET", "/admin/theme", 404,
       "404 page not found\n"},
      {"save without session", [](auto&, auto&) {}, "POST", "/admin/page", 403,
       "Your session expired. Please sign in again.\n"},
      {"form too large",
       [](auto&, httpd::Request& r) {
         // A body of 2 MiB plus two bytes with no Content-Length, so the size is only known once
         // the handler reads it.
         r.body = httpd::string_body("a=" + std::string(2097152, 'x'));
         r.content_length.reset();
       },
       "POST", "/admin/code", 400, "This form is too large or invalid.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = request(c.method, c.target);
    c.arrange(*this, r);
    auto w = send(r);
    EXPECT_EQ(w.code, c.status);
    EXPECT_EQ(w.body, c.body);
    // Refusals of every kind still carry the nosniff and no-store headers.
    EXPECT_EQ(w.sent_headers.get("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(w.sent_headers.get("Cache-Control"), "no-store");
    // Pages under /admin allow only GET and POST; HEAD is refused here, while assets below accept
    // it.
    if (c.status == 405) {
      EXPECT_EQ(w.sent_headers.get("Allow"), "GET, POST");
    }
  }
  // None of these refusals may reach the backend's save.
  EXPECT_TRUE(backend_->saves.empty());
}

TEST_F(EditorTest, NormalModeNeedsOwnersAndHttps) {
  auto o = options();
  o.local = false;
  handler_ = std::make_unique<Handler>(o);
  // Outside local mode a plain-HTTP request is refused with this message, and the same request
  // marked as TLS is served.
  EXPECT_EQ(send("GET", "/admin").body, "Admin access requires HTTPS.\n");
  auto r = request("GET", "/admin");
  r.tls = true;
  EXPECT_EQ(send(r).code, 200);
  o.emails.clear();
  handler_ = std::make_unique<Handler>(o);
  // With TLS but no owners, normal mode answers 404 rather than the setup page that local mode
  // serves.
  EXPECT_EQ(send(r).code, 404);
}

TEST_F(EditorTest, SetupPages) {
  auto o = options();
  o.emails.clear();
  handler_ = std::make_unique<Handler>(o);
  auto first = send("GET", "/admin");
  EXPECT_EQ(first.code, 503);
  // "[setup||" shows the setup page is rendered with an empty csrf value.
  EXPECT_NE(first.body.find("[setup||Add the first site owner from your site's folder:\n\nplim "
                            "admin owner@example.com\n\n"),
            std::string::npos)
      << first.body;

  // Resetting handler_ makes sign_in build a handler with the default owner and sender; the
  // handler built next uses the same session file path.
  handler_.reset();
  std::string csrf = sign_in();
  o = options();
  o.sender = nullptr;
  handler_ = std::make_unique<Handler>(o);
  auto owner = send("GET", "/admin/editor-context?route=/team");
  EXPECT_EQ(owner.code, 403) << "a signed-in owner reaches the route without a sender";
  auto visitor_cookies = cookies_;
  // Without cookies the request is treated as a visitor and gets the email setup page.
  cookies_.clear();
  auto visitor = send("GET", "/admin");
  EXPECT_EQ(visitor.code, 503);
  EXPECT_NE(visitor.body.find("Email is not configured yet.\n\nRun this from your site's "
                              "folder:\n\nplim email\n\nThen return to /admin."),
            std::string::npos);
  cookies_ = visitor_cookies;
  // With the cookies restored, a code request still gets 503 while no sender is set.
  EXPECT_EQ(send("POST", "/admin/code", "csrf=x").code, 503);
}

TEST_F(EditorTest, AssetsAreServedWithETags) {
  auto js = send("GET", "/admin/assets/editor.js");
  EXPECT_EQ(js.code, 200);
  EXPECT_EQ(js.sent_headers.get("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(js.sent_headers.get("Cache-Control"), "public, max-age=0, must-revalidate");
  std::string etag(js.sent_headers.get("ETag"));
  // The ETag is the quoted SHA-256 hex of the body, so a matching If-None-Match below returns 304.
  EXPECT_EQ(etag, "\"" + sha256_hex(js.body) + "\"");
  EXPECT_NE(js.body.find("editor-context?route="), std::string::npos);

  auto again = request("GET", "/admin/assets/editor.js");
  again.headers.add("If-None-Match", etag);
  EXPECT_EQ(send(again).code, 304);
  auto head = request("HEAD", "/admin/assets/editor.css");
  auto css = send(head);
  EXPECT_EQ(css.code, 200);
  EXPECT_EQ(css.sent_headers.get("Content-Type"), "text/css; charset=utf-8");
  // The bare assets directory and unknown names are both 404.
  EXPECT_EQ(send("GET", "/admin/assets/").code, 404);
  EXPECT_EQ(send("GET", "/admin/assets/nothing.js").code, 404);
  auto post = send("POST", "/admin/assets/editor.js");
  EXPECT_EQ(post.code, 405);
  EXPECT_EQ(post.sent_headers.get("Allow"), "GET, HEAD");

  auto toolbar = send("GET", "/admin/assets/toolbar.html");
  for (std::string_view id : {"collection-grip", "collection-remove", "collection-add"}) {
    EXPECT_NE(toolbar.body.find("<template id=\"" + std::string(id) + "\"><svg"), std::string::npos)
        << id;
  }
  // rfind with position 0 checks that the hash source starts with " 'sha256-".
  EXPECT_EQ(assets().toolbar_script_source.rfind(" 'sha256-", 0), 0u);
}

TEST_F(EditorTest, SignedInAdminRenewsAndRedirects) {
  sign_in();
  auto w = send("GET", "/admin");
  EXPECT_EQ(w.code, 303);
  EXPECT_EQ(w.sent_headers.get("Location"), "/");
  // A signed-in GET /admin sends the owner home and renews the session cookie.
  EXPECT_NE(std::string(w.sent_headers.get("Set-Cookie")).find("plim_dev_session="),
            std::string::npos);
}

TEST_F(EditorTest, EditorContext) {
  std::string csrf = sign_in();
  auto wrong = send("GET", "/admin/editor-context?route=/team");
  // Without the X-CSRF-Token header a signed-in owner's context request is refused with this
  // message.
  EXPECT_EQ(wrong.code, 403);
  EXPECT_EQ(wrong.body, "Refresh the page before editing.\n");
  auto r = request("GET", "/admin/editor-context?route=%2Fteam");
  r.headers.add("X-CSRF-Token", csrf);
  auto w = send(r);
  ASSERT_EQ(w.code, 200) << w.body;
  EXPECT_EQ(w.sent_headers.get("Content-Type"), "application/json");
  EXPECT_EQ(w.sent_headers.get("Cache-Control"), "private, no-store");
  // The route query %2Fteam is decoded to /team; rfind at 0 checks only the start of the JSON, and
  // ends_with its end, since the placeholder image sits in between.
  EXPECT_EQ(w.body.rfind(R"({"email":"owner@example.com","media":{},"page":{"version":"v1",)"
                         R"("route":"/team","title":"Our team","description":"","changes":null},)"
                         R"("photoPlaceholder":"data:image/svg+xml;base64,)",
                         0),
            0u)
      << w.body;
  EXPECT_TRUE(w.body.ends_with(R"("photos":{},"shared":["Sharedsnip"]})"
                               "\n"))
      << w.body;

  auto unknown = request("GET", "/admin/editor-context?route=/nowhere");
  unknown.headers.add("X-CSRF-Token", csrf);
  EXPECT_EQ(send(unknown).code, 404);
  backend_->read_error = "broken";
  // A backend read failure gives this message in place of the context.
  EXPECT_EQ(send(r).body, "Could not read site content.\n");
}

TEST_F(EditorTest, PageSaves) {
  std::string csrf = sign_in();
  auto post = [&](std::string edit) {
    return send("POST", "/admin/page", "csrf=" + csrf + "&edit=" + urlencode(edit));
  };
  std::string many = R"({"version":"v1","route":"/","changes":[)";
  // 201 changes build an edit that must be refused for its count alone.
  for (int i = 0; i < 201; ++i) many += std::string(i ? "," : "") + R"({"id":"a","content":""})";
  many += "]}";
  struct Case {
    std::string name;
    std::string edit;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"not JSON", "{", 400, "Invalid page changes. Reload and try again.\n"},
      {"unknown key", R"({"version":"v1","route":"/","x":1})", 400,
       "Invalid page changes. Reload and try again.\n"},
      {"no version", R"({"route":"/"})", 400, "Invalid page changes. Reload and try again.\n"},
      {"no route", R"({"version":"v1"})", 400, "Invalid page changes. Reload and try again.\n"},
      {"201 changes", many, 400, "Invalid page changes. Reload and try again.\n"},
      {"too long", R"({"version":"v1","route":"/","title":")" + std::string(1048576, 'x') + "\"}",
       400, "Invalid page changes. Reload and try again.\n"},
      {"bad media id", R"({"version":"v1","route":"/","media":[{"id":"short"}]})", 400,
       "Invalid media changes.\n"},
      {"duplicate media id",
       R"({"version":"v1","route":"/","media":[{"id":"Abcdefghij"},{"id":"Abcdefghij"}]})", 400,
       "Invalid media changes.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = post(c.edit);
    EXPECT_EQ(w.code, c.status);
    EXPECT_EQ(w.body, c.body);
  }
  // All these are refused while decoding and checking the edit, before any save.
  EXPECT_TRUE(backend_->saves.empty());
  // A wrong csrf field is refused with 403 even for an empty edit.
  EXPECT_EQ(send("POST", "/admin/page", "csrf=wrong&edit={}").code, 403);

  auto ok =
      post(R"({"version":"v1","route":"/","changes":[{"id":"Sharedsnip","content":"<p>y</p>"}]})");
  EXPECT_EQ(ok.code, 204);
  ASSERT_EQ(backend_->saves.size(), 1u);
  // The accepted change reaches the backend as sent, with its content intact.
  EXPECT_EQ((*backend_->saves[0].page->changes)[0].content, "<p>y</p>");

  // The fake backend ignores versions, so the 409 below comes from the save error, not from "v0";
  // the error text is logged in quotes.
  backend_->save_error = Error("content changed since opening this form");
  auto conflict = post(R"({"version":"v0","route":"/"})");
  EXPECT_EQ(conflict.code, 409);
  EXPECT_EQ(conflict.body,
            "Could not save. The page may have changed. Your draft is still here; copy it before "
            "reloading.\n");
  EXPECT_EQ(log_.back(), "Page save failed: \"content changed since opening this form\"");
  // A media validation error becomes 400 with its own message, where other save errors become 409.
  backend_->save_error = editstore::media_validation_error(
      "Media storage is full (64 MiB). Ask your developer to archive unused files.");
  auto full = post(R"({"version":"v1","route":"/"})");
  EXPECT_EQ(full.code, 400);
  EXPECT_EQ(full.body,
            "Media storage is full (64 MiB). Ask your developer to archive unused files.\n");
}

TEST_F(EditorTest, Uploads) {
  std::string csrf = sign_in();
  auto upload = [&](std::string edit, std::vector<FilePartSpec> files, bool token = true) {
    auto r = request("POST", "/admin/page", multipart({{"csrf", csrf}, {"edit", edit}}, files),
                     "multipart/form-data; boundary=BOUNDARY");
    if (token) r.headers.add("X-CSRF-Token", csrf);
    return send(r);
  };
  // The "library" entry is a photo; the entry without it is a video, which also takes a "poster-"
  // part.
  const std::string lib =
      R"({"version":"v1","route":"/","media":[{"library":true,"id":"Newphoto01"}]})";
  const std::string vid = R"({"version":"v1","route":"/","media":[{"id":"Video00001"}]})";
  struct Case {
    std::string name;
    std::string edit;
    std::vector<FilePartSpec> files;
    int status;
    std::string body;
  };
  // 8388609 is 8 MiB plus one byte and 41943041 is 40 MiB plus one byte, each just past the limits
  // named in the messages.
  const Case cases[] = {
      {"library photo of 8 MiB and a byte",
       lib,
       {{"media-Newphoto01", std::string(8388609, 'x')}},
       400,
       "Invalid or oversized media upload.\n"},
      {"empty file", lib, {{"media-Newphoto01", ""}}, 400, "Invalid or oversized media upload.\n"},
      {"two files in one part",
       lib,
       {{"media-Newphoto01", "a"}, {"media-Newphoto01", "b"}},
       400,
       "Invalid or oversized media upload.\n"},
      {"poster over 8 MiB",
       vid,
       {{"poster-Video00001", std::string(8388609, 'x')}},
       400,
       "Invalid or oversized media upload.\n"},
      {"file for an id not in the edit",
       lib,
       {{"media-Otherphoto", "a"}},
       400,
       "Unexpected media upload.\n"},
      {"body over 40 MiB",
       vid,
       {{"media-Video00001", std::string(41943041, 'x')}},
       400,
       "This upload is invalid or exceeds 40 MiB total. Choose images up to 8 MiB and videos up "
       "to 25 MiB.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = upload(c.edit, c.files);
    EXPECT_EQ(w.code, c.status);
    EXPECT_EQ(w.body, c.body);
  }
  EXPECT_TRUE(backend_->saves.empty());

  // 26214400 bytes is exactly 25 MiB, the video limit, and is accepted whole.
  auto ok = upload(vid, {{"media-Video00001", std::string(26214400, 'v')}});
  EXPECT_EQ(ok.code, 204) << ok.body;
  ASSERT_EQ(backend_->saves.size(), 1u);
  EXPECT_EQ(backend_->saves[0].page->media[0].data->size(), 26214400u);

  // The csrf form field alone is not enough for a multipart upload; the header is required too.
  auto no_token = upload(vid, {{"media-Video00001", "v"}}, false);
  EXPECT_EQ(no_token.code, 403);
  EXPECT_EQ(no_token.body, "Your session expired. Please sign in again.\n");
}

TEST_F(EditorTest, UnauthenticatedUploadIsRefusedBeforeItsBodyIsRead) {
  auto r = request("POST", "/admin/page", "", "multipart/form-data; boundary=BOUNDARY");
  // No sign-in has happened, so the request has no session cookie, and the body must be refused
  // with no read at all.
  auto body = std::make_shared<WatchedBody>(multipart({{"edit", "{}"}}, {}));
  r.body = body;
  auto w = send(r);
  EXPECT_EQ(w.code, 403);
  EXPECT_EQ(body->reads.load(), 0);
}

TEST_F(EditorTest, ASecondConcurrentUploadIsRefused) {
  std::string csrf = sign_in();
  auto make = [&](std::shared_ptr<httpd::BodyReader> body) {
    auto r = request("POST", "/admin/page", "", "multipart/form-data; boundary=BOUNDARY");
    r.headers.add("X-CSRF-Token", csrf);
    r.body = std::move(body);
    return r;
  };
  std::string edit = R"({"version":"v1","route":"/"})";
  auto slow = std::make_shared<WatchedBody>(multipart({{"csrf", csrf}, {"edit", edit}}, {}), true);
  auto first = make(slow);
  ResponseRecorder first_w;
  // The first upload runs on its own thread and blocks inside its body read, holding the media
  // slot.
  std::thread t([&] { handler().serve_http(first, first_w); });
  // Waiting here ensures the first upload is in progress before the second is sent.
  slow->wait_started();
  auto second = make(httpd::string_body(multipart({{"csrf", csrf}, {"edit", edit}}, {})));
  auto busy = send(second);
  // Releasing after the second answer lets the first upload finish; join waits for it.
  slow->release();
  t.join();
  EXPECT_EQ(busy.code, 429);
  EXPECT_EQ(busy.body, "Media processing is busy. Try again shortly.\n");
  EXPECT_EQ(first_w.code, 204);
  ASSERT_TRUE(first_w.read_deadline && first_w.write_deadline);
  // The held upload got both read and write deadlines, with the write deadline later than the read
  // one.
  EXPECT_GT(*first_w.write_deadline, *first_w.read_deadline);
}

TEST_F(EditorTest, ThemeRoutes) {
  std::string csrf = sign_in();
  // A signed-in GET of the theme needs no X-CSRF-Token header, unlike the editor context.
  auto doc = send("GET", "/admin/theme");
  ASSERT_EQ(doc.code, 200);
  EXPECT_EQ(
      doc.body.rfind(R"({"version":"v1","fields":[{"name":"--brand-1","value":"#123456",)", 0), 0u)
      << doc.body;
  auto post = [&](std::string edit) {
    return send("POST", "/admin/theme", "csrf=" + csrf + "&edit=" + urlencode(edit));
  };
  const std::string scale =
      R"({"settings":{"minViewport":320,"maxViewport":1240,"minBase":16,"maxBase":18,)"
      R"("minRatio":1.2,"maxRatio":1.25}})";
  // Refused are a version alone, changes with no version, three scales, and an unknown key.
  for (std::string bad :
       {std::string(R"({"version":"v1"})"), std::string(R"({"changes":{"--brand-1":"red"}})"),
        R"({"version":"v1","scales":{"a":)" + scale + ",\"b\":" + scale + ",\"c\":" + scale + "}}",
        std::string(R"({"version":"v1","changes":{},"extra":true})")}) {
    auto w = post(bad);
    EXPECT_EQ(w.code, 400) << bad;
    EXPECT_EQ(w.body, "Invalid theme changes.\n");
  }
  EXPECT_TRUE(backend_->saves.empty());
  // The fake backend accepts any value, so "red" is saved as sent.
  EXPECT_EQ(post(R"({"version":"v1","changes":{"--brand-1":"red"}})").code, 204);
  EXPECT_EQ(backend_->saves.at(0).theme->at("--brand-1"), "red");
  backend_->save_error = Error("unsupported theme value for --brand-1");
  EXPECT_EQ(post(R"({"version":"v1","changes":{"--brand-1":"x"}})").code, 409);

  // A theme with no :root block and a missing theme give different messages.
  backend_->doc.theme = "body { color: red; }";
  EXPECT_EQ(send("GET", "/admin/theme").body,
            "Theme needs one editable :root block. Ask your developer to check css/theme.css.\n");
  backend_->doc.theme.reset();
  EXPECT_EQ(send("GET", "/admin/theme").body,
            "Theme unavailable. Ask your developer to check css/theme.css.\n");
}

TEST_F(EditorTest, ActivityAndSignOut) {
  std::string csrf = sign_in();
  EXPECT_EQ(send("POST", "/admin/activity", "csrf=" + csrf).code, 204);
  EXPECT_EQ(send("POST", "/admin/activity", "csrf=" + std::string(64, '0')).code, 403);
  // Logout ends the session, so the same token is refused afterwards.
  auto out = send("POST", "/admin/logout", "csrf=" + csrf);
  EXPECT_EQ(out.code, 303);
  EXPECT_EQ(send("POST", "/admin/activity", "csrf=" + csrf).code, 403);
}

}  // namespace
}  // namespace plim::editor
