// URL-encoded and multipart forms, cookies, redirects and plain errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "client.h"
#include "httpd/cookie.h"
#include "httpd/form.h"
#include "httpd/multipart.h"
#include "httpd/recorder.h"
#include "httpd/request.h"
#include "httpd/response.h"
#include "httpd/url_path.h"

namespace plim::httpd {
namespace {

namespace fs = std::filesystem;

// Each target is split into a decoded path, a flag that is set when the escaping differs from the
// standard form, and the raw query. For example, "/%61bout" sets the flag because 'a' needs no
// escape, while "/a%25b" does not because '%' must be escaped. Lowercase hex such as "%c3" also
// sets the flag, and an absolute-form target gives both its path and its host.
TEST(Target, DecodesPathsAndNoticesNonStandardEscaping) {
  struct Case {
    const char* target;
    const char* path;
    bool raw;
    const char* query;
  } cases[] = {
      {"/about", "/about", false, ""},
      {"/%61bout", "/about", true, ""},
      {"/a%25b", "/a%b", false, ""},
      {"/_plim/%72eload", "/_plim/reload", true, ""},
      {"/a%2Fb", "/a/b", true, ""},
      {"/a!b", "/a!b", true, ""},
      {"/caf%C3%A9?x=1&y", "/caf\xC3\xA9", false, "x=1&y"},
      {"/caf%c3%a9", "/caf\xC3\xA9", true, ""},
      {"/a+b;c=d,e@f", "/a+b;c=d,e@f", false, ""},
      {"http://h:1/x?y", "/x", false, "y"},
      {"*", "*", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto t = parse_target(c.target);
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(t->path, c.path);
    EXPECT_EQ(t->has_raw_path, c.raw);
    EXPECT_EQ(t->raw_query, c.query);
  }
  EXPECT_EQ(parse_target("http://h:1/x")->host, "h:1");
  // These inputs are rejected: a bad escape, a short escape, a control byte, a path without a
  // leading slash, a scheme other than http, and a fragment.
  for (const char* bad : {"/%zz", "/%4", "/a\x01", "x/y", "ftp://h/x", "/a#f"}) {
    EXPECT_FALSE(parse_target(bad)) << bad;
  }
}

TEST(Form, ParsesUrlEncodedBodiesKeepingRepeats) {
  // '+' decodes to a space. The empty pair between "&&" is not kept, so five fields remain: name,
  // email, message, name again, and flag, which has no '='.
  auto f = parse_urlencoded("name=Ann+Lee&email=a%40b.c&&message=&name=again&flag");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->get("name"), "Ann Lee");
  EXPECT_EQ(f->get("email"), "a@b.c");
  EXPECT_EQ(f->count("name"), 2u);
  EXPECT_TRUE(f->has_repeated());
  EXPECT_TRUE(f->has("flag"));
  EXPECT_EQ(f->get("message"), "");
  EXPECT_EQ(f->fields().size(), 5u);
  EXPECT_FALSE(parse_urlencoded("a=1&b=2")->has_repeated());
}

TEST(Form, RejectsMalformedBodies) {
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {"a=%zz", "invalid URL escape \"%zz\""},
      {"a=%4", "invalid URL escape \"%4\""},
      {"a=1;b=2", "invalid semicolon separator in query"},
  };
  for (const auto& c : cases) {
    auto f = parse_urlencoded(c.body);
    ASSERT_FALSE(f) << c.body;
    EXPECT_EQ(f.error().message(), c.error);
  }
}

// The limit is inclusive. 100 bytes fail against a limit of 99, while the 3-byte body "a=1" passes
// a limit of exactly 3.
TEST(Form, BodyLimit) {
  Request r;
  r.body = string_body(std::string(100, 'a'));
  r.content_length.reset();  // unknown length: the limit is found while reading
  auto f = read_form(r, 99);
  ASSERT_FALSE(f);
  EXPECT_TRUE(is(f.error(), body_too_large_error()));
  Request ok;
  ok.body = string_body("a=1");
  EXPECT_EQ(read_form(ok, 3)->get("a"), "1");
}

// The body starts with a preamble that the parser must skip. Each tuple becomes one part, and a
// non-empty filename adds a filename parameter and a Content-Type header. The body ends with the
// closing delimiter "--boundary--".
std::string multipart_body(
    const std::string& boundary,
    const std::vector<std::tuple<std::string, std::string, std::string>>& parts) {
  std::string out = "preamble\r\n";
  for (const auto& [name, filename, data] : parts) {
    out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (!filename.empty())
      out += "; filename=\"" + filename + "\"\r\nContent-Type: application/octet-stream";
    out += "\r\n\r\n" + data + "\r\n";
  }
  return out + "--" + boundary + "--\r\n";
}

// Content-Length is taken from the body's size before the body is moved into the request.
Request multipart_request(std::string body, std::string boundary = "XyZ") {
  Request r;
  r.method = "POST";
  r.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
  r.content_length = body.size();
  r.body = string_body(std::move(body));
  return r;
}

// mkdtemp replaces the XXXXXX with a unique name and creates the directory. The destructor removes
// the directory recursively, and count() lets a test check how many temporary files a form left
// behind.
class TempDir {
 public:
  TempDir() {
    char t[] = "/tmp/plim-httpd-test-XXXXXX";
    path = ::mkdtemp(t);
  }
  ~TempDir() { fs::remove_all(path); }
  [[nodiscard]] size_t count() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(path), fs::directory_iterator()));
  }
  std::string path;
};

TEST(Multipart, SmallFilesStayInMemory) {
  auto r = multipart_request(multipart_body(
      "XyZ",
      {{"edit", "", "{\"a\":1}"}, {"media-1", "dir/photo.jpg", "JPEGDATA"}, {"", "", "nameless"}}));
  auto f = read_multipart_form(r, {});
  ASSERT_TRUE(f) << f.error().message();
  EXPECT_EQ(f->values.get("edit"), "{\"a\":1}");
  ASSERT_EQ(f->files.size(), 1u);
  const FilePart& p = f->files[0];
  EXPECT_EQ(p.field, "media-1");
  // Only the last path component of the sent filename is kept: "dir/photo.jpg" becomes
  // "photo.jpg". Only the part that has a filename is listed in files.
  EXPECT_EQ(p.filename, "photo.jpg");
  EXPECT_EQ(p.size, 8u);
  EXPECT_TRUE(p.in_memory());
  EXPECT_EQ(p.headers.get("Content-Type"), "application/octet-stream");
  // read_all takes a byte cap. The 8-byte file is read under a cap of 8 and refused under a cap of
  // 7.
  EXPECT_EQ(*p.read_all(8), "JPEGDATA");
  EXPECT_FALSE(p.read_all(7));
}

// The memory budget covers the files in order. a (100 bytes) plus b (300000 bytes) makes 300100,
// which fits under 350000. Adding c's 300000 bytes would not fit, so only c goes to a temporary
// file.
TEST(Multipart, LargeFilesSpillToTemporaryFilesRemovedWithTheForm) {
  TempDir dir;
  std::string big(300000, 'b');
  std::string small(100, 's');
  big[12345] = '\r';  // delimiter-like bytes inside the data must survive
  // "\r\n--XyZ" is a prefix of the real delimiter "\r\n--XyZZ", so the parser must not end the
  // part at this shorter match.
  big.replace(200000, 7, "\r\n--XyZ");
  auto r = multipart_request(
      multipart_body("XyZZ", {{"a", "a.bin", small}, {"b", "b.bin", big}, {"c", "c.bin", big}}),
      "XyZZ");
  MultipartOptions o;
  o.max_memory = 350000;  // room for a and b, not for c as well
  o.temp_dir = dir.path;
  {
    auto f = read_multipart_form(r, o);
    ASSERT_TRUE(f) << f.error().message();
    ASSERT_EQ(f->files.size(), 3u);
    EXPECT_TRUE(f->files[0].in_memory());
    EXPECT_TRUE(f->files[1].in_memory());
    EXPECT_FALSE(f->files[2].in_memory());
    EXPECT_TRUE(fs::exists(f->files[2].temp_path()));
    EXPECT_EQ(dir.count(), 1u);
    EXPECT_EQ(*f->files[2].read_all(big.size()), big);
    EXPECT_EQ(*f->files[1].read_all(big.size()), big);
    EXPECT_EQ(f->files[2].size, big.size());
  }
  // Leaving the scope destroys the form, and with it the one spilled file.
  EXPECT_EQ(dir.count(), 0u);
}

// A max_memory of 10 bytes forces the 100-byte file out to disk, so every case also shows that a
// failed parse removes the file it had begun.
TEST(Multipart, MalformedBodiesFailAndLeaveNoFiles) {
  TempDir dir;
  MultipartOptions o;
  o.max_memory = 10;
  o.temp_dir = dir.path;
  std::string good = multipart_body("XyZ", {{"f", "f.bin", std::string(100, 'x')}});
  struct Case {
    const char* name;
    std::string body;
    std::string content_type;
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 30), ""},
      {"no closing delimiter", good.substr(0, good.size() - 9), ""},
      {"no boundary at all", "just text", ""},
      {"header without colon", "--XyZ\r\nnot a header\r\n\r\ndata\r\n--XyZ--\r\n", ""},
      {"junk after delimiter", "--XyZjunk\r\n\r\ndata\r\n--XyZ--\r\n", ""},
      {"not multipart", good, "text/plain"},
      {"no boundary parameter", good, "multipart/form-data"},
  };
  // The closing delimiter "--XyZ--\r\n" is 9 bytes long. Cutting 9 bytes removes only that
  // delimiter, while cutting 30 bytes also ends inside the data.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = multipart_request(c.body);
    if (!c.content_type.empty()) r.headers.set("Content-Type", c.content_type);
    EXPECT_FALSE(read_multipart_form(r, o));
    EXPECT_EQ(dir.count(), 0u);
  }
}

TEST(Multipart, LimitsOnValuesPartsAndBody) {
  MultipartOptions o;
  o.max_memory = 10;
  o.max_value_bytes = 10;
  // A 21-byte value exceeds max_value_bytes of 10 and is reported as a multipart limit, not as a
  // body limit.
  auto values = multipart_request(multipart_body("XyZ", {{"v", "", std::string(21, 'v')}}));
  auto f = read_multipart_form(values, o);
  ASSERT_FALSE(f);
  EXPECT_TRUE(is(f.error(), multipart_too_large_error()));

  // Three parts against a max_parts of 2 fail with the same multipart error.
  o.max_parts = 2;
  auto parts =
      multipart_request(multipart_body("XyZ", {{"a", "", "1"}, {"b", "", "2"}, {"c", "", "3"}}));
  EXPECT_TRUE(is(read_multipart_form(parts, o).error(), multipart_too_large_error()));

  auto body = multipart_request(multipart_body("XyZ", {{"a", "a", std::string(1000, 'a')}}));
  // limit_body caps the request body at 500 bytes. The 1000-byte file then fails with the
  // body-size error, even under default multipart options.
  limit_body(body, 500);
  EXPECT_TRUE(is(read_multipart_form(body, MultipartOptions{}).error(), body_too_large_error()));
}

// The handler runs on the server's thread. The promise carries the spill path back to the test
// thread, and an empty string means the file stayed in memory.
TEST(Multipart, UploadOverTheWireIsCleanedUpWhenTheRequestEnds) {
  TempDir dir;
  std::promise<std::string> spilled;
  testing::TestServer s([&](Request& r, ResponseWriter& w) {
    MultipartOptions o;
    o.temp_dir = dir.path;
    auto f = read_multipart_form(r, o);
    if (!f) return http_error(w, f.error().message(), 400);
    spilled.set_value(f->files.at(0).in_memory() ? "" : f->files[0].temp_path());
    (void)w.write(std::to_string(f->files[0].size));
  });
  std::string data(3 << 20, 'u');  // past the 1 MiB kept in memory
  std::string body = multipart_body("B0und", {{"media-x", "v.mp4", data}});
  testing::Client c(s.port());
  ASSERT_TRUE(
      c.send("POST /admin/page HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; "
             "boundary=B0und\r\n"
             "Content-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body));
  auto r = c.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, std::to_string(data.size()));
  EXPECT_FALSE(spilled.get_future().get().empty());
  // The test expects the temporary file to be gone by the time the response has arrived, because
  // the form is destroyed when the handler returns.
  EXPECT_EQ(dir.count(), 0u);
}

TEST(Cookie, SetCookieForms) {
  Cookie c{.name = "plim_dev_session", .value = std::string(64, 'a'), .path = "/"};
  c.max_age = 600;
  c.expires = std::chrono::system_clock::from_time_t(1704164645);
  c.http_only = true;
  c.same_site = SameSite::kStrict;
  EXPECT_EQ(format_set_cookie(c),
            "plim_dev_session=" + std::string(64, 'a') +
                "; Path=/; Expires=Tue, 02 Jan 2024 03:04:05 GMT; Max-Age=600; HttpOnly; "
                "SameSite=Strict");
  Cookie del{.name = "__Host-plim-login", .value = "", .path = "/"};
  // A negative max_age is written as Max-Age=0.
  del.max_age = -1;
  del.expires = std::chrono::system_clock::from_time_t(1);
  del.secure = true;
  del.same_site = SameSite::kLax;
  EXPECT_EQ(format_set_cookie(del),
            "__Host-plim-login=; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT; Max-Age=0; Secure; "
            "SameSite=Lax");
  // A value that contains a space is quoted, and the ';', '"' and '\\' characters are dropped from
  // it. A name with a space produces no header text at all.
  EXPECT_EQ(format_set_cookie({.name = "a", .value = "x y;\"z\\"}), "a=\"x yz\"");
  EXPECT_EQ(format_set_cookie({.name = "bad name", .value = "v"}), "");
  Cookie inj{.name = "a", .value = "v", .path = "/;Domain=evil"};
  // The ';' is stripped from the path, so the path cannot start an attribute of its own.
  EXPECT_EQ(format_set_cookie(inj), "a=v; Path=/Domain=evil");
  ResponseRecorder w;
  set_cookie(w, {.name = "a", .value = "1"});
  set_cookie(w, {.name = "b", .value = "2"});
  // Each set_cookie call adds a separate Set-Cookie header instead of replacing the last one.
  EXPECT_EQ(w.headers().values("Set-Cookie").size(), 2u);
}

// Pairs with a space in the name or a stray quote in the value are skipped. Surrounding quotes are
// removed, a value may itself contain '=', and several Cookie headers are read in order.
TEST(Cookie, ParsesCookieHeaders) {
  Request r;
  r.headers.add("Cookie", " session=abc; bad name=1; theme=\"dark\"; q=a\"b; empty=; plim=x=y");
  r.headers.add("Cookie", "session=second");
  auto all = parse_cookie_header(r.headers);
  std::vector<std::pair<std::string, std::string>> want = {
      {"session", "abc"}, {"theme", "dark"}, {"empty", ""}, {"plim", "x=y"}, {"session", "second"}};
  EXPECT_EQ(all, want);
  EXPECT_EQ(r.cookie("session"), "abc");
  // cookie() returns the first "session", and q gives nullopt because its pair was dropped.
  EXPECT_EQ(r.cookie("q"), std::nullopt);
}

// A relative URL is resolved against the request path. "c?x=1" from "/a/b" gives "/a/c?x=1", and
// "../c/" from "/a/b/" gives "/a/c/". Non-ASCII bytes are percent-encoded with uppercase hex.
TEST(Response, RedirectsAndPlainErrors) {
  struct Case {
    const char* path;
    const char* url;
    const char* location;
  } cases[] = {
      {"/admin/verify", "/", "/"},
      {"/a/b", "c?x=1", "/a/c?x=1"},
      {"/a/b/", "../c/", "/a/c/"},
      {"/a", "https://example.com/x", "https://example.com/x"},
      {"/a", "/caf\xc3\xa9", "/caf%C3%A9"},
  };
  for (const auto& c : cases) {
    Request r;
    r.method = "GET";
    r.path = c.path;
    ResponseRecorder w;
    redirect(r, w, c.url, 303);
    EXPECT_EQ(w.code, 303);
    EXPECT_EQ(w.sent_headers.get("Location"), c.location);
  }
  Request get;
  get.method = "GET";
  ResponseRecorder w;
  redirect(get, w, "/x<y", 303);
  // For a GET request the redirect also writes a short HTML link with the URL escaped.
  EXPECT_EQ(w.body, "<a href=\"/x&lt;y\">See Other</a>.\n\n");

  ResponseRecorder e;
  // http_error drops this earlier Content-Length, because the new text body, which ends in a
  // newline, has a different length.
  e.headers().set("Content-Length", "99");
  http_error(e, "404 page not found", 404);
  EXPECT_EQ(e.code, 404);
  EXPECT_EQ(e.body, "404 page not found\n");
  EXPECT_EQ(e.sent_headers.get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(e.sent_headers.get("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(e.sent_headers.has("Content-Length"));
}

}  // namespace
}  // namespace plim::httpd
