// Content serving: ranges, conditional requests, content types, HEAD and files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "client.h"
#include "httpd/recorder.h"
#include "httpd/request.h"
#include "httpd/serve_content.h"
#include "httpd/sniff.h"

namespace plim::httpd {
namespace {

// 26 bytes, so a suffix range such as "bytes=-3" resolves to 26 - 3 = 23 through 25, the letters
// "xyz".
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz";

// 2024-01-02 03:04:05 UTC and its neighbours.
const SysTime kModified = std::chrono::system_clock::from_time_t(1704164645);
constexpr const char* kModifiedText = "Tue, 02 Jan 2024 03:04:05 GMT";
// kBefore and kAfter sit one second either side of kModifiedText, so they probe the date
// comparisons at whole-second granularity.
constexpr const char* kBefore = "Tue, 02 Jan 2024 03:04:04 GMT";
constexpr const char* kAfter = "Tue, 02 Jan 2024 03:04:06 GMT";

// The ETag is set on the writer before serve_content runs, as a caller would set it, so the tests
// can see whether it is kept or removed; an empty etag leaves it unset.
ResponseRecorder serve(Request r, std::string_view body = kAlphabet,
                       std::optional<SysTime> modtime = kModified,
                       std::string_view etag = "\"v1\"") {
  ResponseRecorder w;
  if (!etag.empty()) w.headers().set("ETag", etag);
  serve_content(r, w, "file.txt", modtime, MemoryContent(body));
  return w;
}

Request get(std::vector<std::pair<std::string, std::string>> headers, std::string method = "GET") {
  Request r;
  r.method = std::move(method);
  for (auto& [k, v] : headers) r.headers.add(k, v);
  return r;
}

struct RangeCase {
  const char* range;
  int status;
  std::string body;
  std::string content_range;
};

TEST(ServeContent, Ranges) {
  const RangeCase cases[] = {
      {"", 200, std::string(kAlphabet), ""},
      {"bytes=0-4", 206, "abcde", "bytes 0-4/26"},
      {"bytes=5-", 206, std::string(kAlphabet.substr(5)), "bytes 5-25/26"},
      {"bytes=-3", 206, "xyz", "bytes 23-25/26"},
      {"bytes=-100", 206, std::string(kAlphabet), "bytes 0-25/26"},
      {"bytes=20-100", 206, "uvwxyz", "bytes 20-25/26"},
      {"bytes= 1-2 ", 206, "bc", "bytes 1-2/26"},
      {"bytes=0-1,30-40", 206, "ab", "bytes 0-1/26"},
      {"bytes=,,2-2,", 206, "c", "bytes 2-2/26"},
      {"bytes=26-", 416, "invalid range: failed to overlap\n", "bytes */26"},
      {"bytes=-0", 416, "invalid range: failed to overlap\n", "bytes */26"},
      {"bytes=30-40,50-", 416, "invalid range: failed to overlap\n", "bytes */26"},
      {"bytes=5-2", 416, "invalid range\n", ""},
      {"bytes=abc", 416, "invalid range\n", ""},
      {"bytes=1", 416, "invalid range\n", ""},
      {"bytes=--1", 416, "invalid range\n", ""},
      {"items=0-1", 416, "invalid range\n", ""},
      {"bytes=0-25,0-25", 200, std::string(kAlphabet), ""},  // more than the whole: ignored
      {"bytes=0-20,5-25", 200, std::string(kAlphabet), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    auto w = serve(get({{"Range", c.range}}));
    EXPECT_EQ(w.code, c.status);
    EXPECT_EQ(w.body, c.body);
    EXPECT_EQ(w.sent_headers.get("Content-Range"), c.content_range);
    // Content-Length must equal the bytes actually sent, and the caller's ETag must survive a 206
    // as well as a 200.
    if (c.status != 416) {
      EXPECT_EQ(w.sent_headers.get("Content-Length"), std::to_string(c.body.size()));
      EXPECT_EQ(w.sent_headers.get("Accept-Ranges"), "bytes");
      EXPECT_EQ(w.sent_headers.get("ETag"), "\"v1\"");
    } else {
      // A 416 is answered as a plain-text error, so the caller's validators are dropped along with
      // the caller's content type.
      EXPECT_EQ(w.sent_headers.get("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_FALSE(w.sent_headers.has("ETag"));
      EXPECT_FALSE(w.sent_headers.has("Last-Modified"));
    }
  }
}

// Two satisfiable ranges become one multipart body. The boundary is read back from Content-Type so
// that the expected body can be built around it. Each part carries its own Content-Range and the
// file's content type, and the final delimiter ends in "--".
TEST(ServeContent, MultipleRangesAnswerMultipartByteranges) {
  auto w = serve(get({{"Range", "bytes=0-1, 24-"}}));
  ASSERT_EQ(w.code, 206);
  std::string ctype(w.sent_headers.get("Content-Type"));
  ASSERT_TRUE(ctype.starts_with("multipart/byteranges; boundary="));
  std::string b = ctype.substr(ctype.find('=') + 1);
  EXPECT_EQ(
      w.body,
      "--" + b +
          "\r\nContent-Range: bytes 0-1/26\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nab" +
          "\r\n--" + b +
          "\r\nContent-Range: bytes 24-25/26\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nyz" +
          "\r\n--" + b + "--\r\n");
  EXPECT_EQ(w.sent_headers.get("Content-Length"), std::to_string(w.body.size()));
  // With several parts the ranges appear only inside the body, so no top-level Content-Range is
  // sent.
  EXPECT_FALSE(w.sent_headers.has("Content-Range"));
}

// No range can overlap a zero-length body, yet these answers are 200 with an empty body rather
// than 416.
TEST(ServeContent, RangesOfAnEmptyBodyAreIgnored) {
  for (const char* range : {"bytes=0-5", "bytes=-5", "bytes=0-"}) {
    SCOPED_TRACE(range);
    auto w = serve(get({{"Range", range}}), "");
    EXPECT_EQ(w.code, 200);
    EXPECT_EQ(w.sent_headers.get("Content-Length"), "0");
  }
}

struct CondCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> headers;
  int status;
  std::string method = "GET";
};

// A matching If-None-Match gives 304 on GET but 412 on POST, and a W/ tag still matches it.
// If-Match never matches a W/ tag, and an unquoted tag matches nothing. When If-None-Match is
// present, If-Modified-Since is not consulted, so "\"v2\"" wins with 200. If-Range keeps the 206
// only for an exact strong tag or the exact modification date; otherwise the whole body is sent
// with 200.
TEST(ServeContent, ConditionalRequests) {
  const CondCase cases[] = {
      {"no conditions", {}, 200},
      {"inm match", {{"If-None-Match", "\"v1\""}}, 304},
      {"inm weak match", {{"If-None-Match", "W/\"v1\""}}, 304},
      {"inm list", {{"If-None-Match", "\"x\", \"v1\""}}, 304},
      {"inm star", {{"If-None-Match", "*"}}, 304},
      {"inm other", {{"If-None-Match", "\"v2\""}}, 200},
      {"inm garbage", {{"If-None-Match", "v1"}}, 200},
      {"inm match on POST", {{"If-None-Match", "\"v1\""}}, 412, "POST"},
      {"im match", {{"If-Match", "\"v1\""}}, 200},
      {"im other", {{"If-Match", "\"v2\""}}, 412},
      {"im weak never matches", {{"If-Match", "W/\"v1\""}}, 412},
      {"im star", {{"If-Match", "*"}}, 200},
      {"ims same second", {{"If-Modified-Since", kModifiedText}}, 304},
      {"ims later", {{"If-Modified-Since", kAfter}}, 304},
      {"ims earlier", {{"If-Modified-Since", kBefore}}, 200},
      {"ims bad date", {{"If-Modified-Since", "yesterday"}}, 200},
      {"inm beats ims", {{"If-None-Match", "\"v2\""}, {"If-Modified-Since", kModifiedText}}, 200},
      {"ius earlier", {{"If-Unmodified-Since", kBefore}}, 412},
      {"ius same", {{"If-Unmodified-Since", kModifiedText}}, 200},
      {"if-range etag", {{"Range", "bytes=0-0"}, {"If-Range", "\"v1\""}}, 206},
      {"if-range other etag", {{"Range", "bytes=0-0"}, {"If-Range", "\"v2\""}}, 200},
      {"if-range weak etag", {{"Range", "bytes=0-0"}, {"If-Range", "W/\"v1\""}}, 200},
      {"if-range date", {{"Range", "bytes=0-0"}, {"If-Range", kModifiedText}}, 206},
      {"if-range other date", {{"Range", "bytes=0-0"}, {"If-Range", kAfter}}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = serve(get(c.headers, c.method));
    EXPECT_EQ(w.code, c.status);
    // A 304 carries no body and no entity headers, only the ETag that names the version the client
    // already has.
    if (c.status == 304) {
      EXPECT_EQ(w.body, "");
      EXPECT_FALSE(w.sent_headers.has("Content-Type"));
      EXPECT_FALSE(w.sent_headers.has("Content-Length"));
      EXPECT_FALSE(w.sent_headers.has("Last-Modified"));  // the ETag says enough
      EXPECT_EQ(w.sent_headers.get("ETag"), "\"v1\"");
    }
  }
}

// With no modification time, neither date can be compared. If-Modified-Since does not yield 304
// and the date in If-Range does not yield 206, so the full body comes back with 200 and no
// Last-Modified.
TEST(ServeContent, WithoutModificationTimeDatesAreIgnored) {
  auto w = serve(
      get({{"If-Modified-Since", kAfter}, {"Range", "bytes=0-0"}, {"If-Range", kModifiedText}}),
      kAlphabet, std::nullopt);
  EXPECT_EQ(w.code, 200);
  EXPECT_FALSE(w.sent_headers.has("Last-Modified"));
  // The default modification time is sent as Last-Modified, formatted exactly as kModifiedText.
  auto with = serve(get({}));
  EXPECT_EQ(with.sent_headers.get("Last-Modified"), kModifiedText);
}

// A Content-Type the caller already set wins. Otherwise the extension decides, ignoring case as
// "A.SVG" shows. A name without an extension falls to sniffing the leading bytes. The unknown
// extension with binary bytes ends up as octet-stream.
TEST(ServeContent, ContentTypeFromCallerExtensionOrSniffing) {
  struct Case {
    const char* name;
    std::string body;
    const char* preset;
    const char* want;
  } cases[] = {
      {"a.css", "x", nullptr, "text/css; charset=utf-8"},
      {"A.SVG", "x", nullptr, "image/svg+xml"},
      {"noext", "  <!DOCTYPE html><p>", nullptr, "text/html; charset=utf-8"},
      {"noext", std::string("\x89PNG\r\n\x1a\n", 8) + "rest", nullptr, "image/png"},
      {"a.unknownext", std::string("\x00\x01", 2), nullptr, "application/octet-stream"},
      {"a.css", "x", "text/x-mine", "text/x-mine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResponseRecorder w;
    if (c.preset) w.headers().set("Content-Type", c.preset);
    serve_content(get({}), w, c.name, std::nullopt, MemoryContent(c.body));
    EXPECT_EQ(w.sent_headers.get("Content-Type"), c.want);
  }
}

// Leading whitespace is skipped and the HTML checks ignore case. The "<ab>" row shows that a tag
// prefix counts only when the name ends there. A byte order mark marks text. The last two rows
// show that one control byte makes data binary, but only within the first 512 bytes.
TEST(Sniff, DetectsTypesFromLeadingBytes) {
  using namespace std::string_literals;
  struct Case {
    std::string data;
    const char* want;
  } cases[] = {
      {"\t\n <HtMl><body>", "text/html; charset=utf-8"},
      {"<a href=x>", "text/html; charset=utf-8"},
      {"<ab>", "text/plain; charset=utf-8"},  // "<A" must end the tag name
      {"<!-- c -->", "text/html; charset=utf-8"},
      {"  <?xml version", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {"\xEF\xBB\xBFtext", "text/plain; charset=utf-8"},
      {"\xFE\xFF\x00"
       "a"s,
       "text/plain; charset=utf-16be"},
      {"GIF89a...", "image/gif"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\x00\x00\x00WAVEfmt "s, "audio/wave"},
      {"FORM\x00\x00\x00\x00"s + "AIFF", "audio/aiff"},
      {"ID3\x03", "audio/mpeg"},
      {"\x00\x00\x00\x18"
       "ftypmp42\x00\x00\x00\x00mp42isom"s,
       "video/mp4"},
      {"\x00\x00\x00\x14"
       "ftypqt  \x00\x00\x00\x00qt  "s,
       "application/octet-stream"},
      {"\x1A\x45\xDF\xA3", "video/webm"},
      {"wOF2abcd", "font/woff2"},
      {"\x00\x01\x00\x00"s, "font/ttf"},
      {"PK\x03\x04", "application/zip"},
      {"\x1F\x8B\x08", "application/x-gzip"},
      {"\x00"
       "asm\x01"s,
       "application/wasm"},
      {"plain words\r\n", "text/plain; charset=utf-8"},
      {"", "text/plain; charset=utf-8"},
      {"abc\x01", "application/octet-stream"},
      {std::string(600, 'a') + "\x01", "text/plain; charset=utf-8"},  // only 512 bytes count
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_content_type(c.data), c.want) << ::testing::PrintToString(c.data);
  }
  // Only the last path segment is examined, so the dot in "a.b/" does not count; no known type
  // gives an empty string.
  EXPECT_EQ(type_by_extension("a/b.Woff2"), "font/woff2");
  EXPECT_EQ(type_by_extension("a.b/c"), "");
  EXPECT_EQ(type_by_extension("noext"), "");
}

// HEAD still declares the full body length, 26 here, but writes none of it.
TEST(ServeContent, HeadSendsLengthWithoutBody) {
  auto w = serve(get({}, "HEAD"));
  EXPECT_EQ(w.code, 200);
  EXPECT_EQ(w.sent_headers.get("Content-Length"), "26");
  EXPECT_EQ(w.body, "");
}

TEST(ServeContent, FilesAreReadAtOffsetsOverTheWire) {
  char path[] = "/tmp/plim-serve-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string data(300000, '\0');
  // i * 7 wrapped to a byte varies from offset to offset, so a read from the wrong place in the
  // file shows up as a body mismatch.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::lseek(fd, 5, SEEK_SET);  // a shared file position must not matter
  // The file goes through a real server, so its bytes cross a socket; the ".mp4" name picks the
  // content type.
  testing::TestServer s([&](Request& r, ResponseWriter& w) {
    w.headers().set("ETag", "\"f\"");
    // Byte 0 still comes first in the whole body even though lseek moved the descriptor to 5,
    // which shows the reads do not use the file position.
    serve_content(r, w, "clip.mp4", std::nullopt, FileContent(fd, data.size()));
  });
  auto whole = testing::fetch(s.port(), "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->body, data);
  EXPECT_EQ(whole->headers.get("Content-Type"), "video/mp4");
  // The range is inclusive at both ends, so 100000-100099 is 100 bytes.
  auto part =
      testing::fetch(s.port(), "GET / HTTP/1.1\r\nHost: h\r\nRange: bytes=100000-100099\r\n\r\n");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, data.substr(100000, 100));
  // The ETag set in the handler makes a matching If-None-Match answer 304 over the wire too.
  auto cached =
      testing::fetch(s.port(), "GET / HTTP/1.1\r\nHost: h\r\nIf-None-Match: \"f\"\r\n\r\n");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->status, 304);
  ::close(fd);
  ::unlink(path);
}

}  // namespace
}  // namespace plim::httpd
