// Downloads against a local stand-in of the package CDN serving the real icon package.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/text.h"
#include "icons/cache.h"
#include "icons/download.h"
#include "icons/name.h"
#include "icons/sanitize.h"
#include "support/icon_cdn.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace plim::icons {
namespace {

namespace fs = std::filesystem;
using testing::IconCdn;
using testing::TempDir;

TEST(IconSource, BaseAddresses) {
  struct Case {
    std::string given, base;  // base "" when refused
  } cases[] = {
      {"https://cdn.jsdelivr.net/npm", "https://cdn.jsdelivr.net/npm"},
      {"https://unpkg.com/", "https://unpkg.com"},
      {"HTTPS://example.com//", "HTTPS://example.com"},
      {"http://127.0.0.1:8080/npm", "http://127.0.0.1:8080/npm"},
      {"http://127.1.2.3", "http://127.1.2.3"},
      {"http://[::1]:9/x", "http://[::1]:9/x"},
      {"http://localhost:9", "http://localhost:9"},
      {"http://example.com/npm", ""},
      {"http://10.0.0.1/npm", ""},
      {"http://localhost.example.com/", ""},
      {"ftp://127.0.0.1/", ""},
      {"file:///tmp/icons", ""},
      {"https://user:pw@example.com/", ""},
      {"https://example.com/?a=1", ""},
      {"https://example.com/#a", ""},
      {"cdn.jsdelivr.net/npm", ""},
      {"https://", ""},
  };
  for (const auto& c : cases) {
    auto s = icon_source(c.given);
    if (c.base.empty()) {
      ASSERT_FALSE(s) << c.given;
      EXPECT_EQ(
          s.error().message(),
          "PLIM_ICON_CDN_URL must be an https:// address (http:// only for a loopback host): " +
              quote(c.given));
    } else {
      ASSERT_TRUE(s) << c.given << ": " << s.error().message();
      EXPECT_EQ(s->base_url, c.base);
      // Every accepted address comes with the default timeout of 15 seconds.
      EXPECT_EQ(s->timeout, std::chrono::seconds(15));
    }
  }
  // A default-built IconSource points at the public jsDelivr npm address.
  EXPECT_EQ(IconSource{}.base_url, "https://cdn.jsdelivr.net/npm");
}

// The fixture serves the package's icons folder from a local CDN, points the source at it, and
// downloads into a fresh temporary site.
struct Fixture {
  IconCdn cdn{testing::lucide_package_dir() + "/icons"};
  TempDir site;
  IconSource source;
  // Only base_url changes, so the timeout stays at its default unless a test sets it.
  Fixture() { source.base_url = cdn.base_url(); }
  Status get(std::string_view name, const Context& ctx = Context::background()) {
    return download_icon(ctx, site.path(), name, source);
  }
};

TEST(DownloadIcon, StoresTheSanitisedIcon) {
  Fixture f;
  ASSERT_TRUE(f.cdn.ok());
  // A good download stores cache_file of the sanitised package SVG, after exactly one request
  // under the versioned package path.
  ASSERT_TRUE(f.get("arrow-right"));
  auto body =
      sanitize_icon(testing::read_file(testing::lucide_package_dir() + "/icons/arrow-right.svg"));
  ASSERT_TRUE(body);
  EXPECT_EQ(f.site.read("plim/icons/arrow-right.svg"), cache_file(*body));
  EXPECT_EQ(f.cdn.requests(),
            std::vector<std::string>{"/npm/lucide-static@1.47.0/icons/arrow-right.svg"});
}

TEST(DownloadIcon, Failures) {
  Fixture f;
  ASSERT_TRUE(f.cdn.ok());
  std::string near_limit =
      R"(<svg viewBox="0 0 24 24"><path d=")" + std::string(65000, '1') + R"("/></svg>)";
  // This redirect points back into the same CDN, so the refusal does not depend on where a
  // redirect leads.
  f.cdn.answer("moved", 302, "",
               {{"Location", f.cdn.base_url() + "/lucide-static@1.47.0/icons/x.svg"}});
  f.cdn.answer("permanent", 301, "", {{"Location", "https://example.com/x.svg"}});
  f.cdn.answer("huge", 200, std::string(65537, ' '));
  f.cdn.answer("teapot", 418, "no");
  f.cdn.answer("scripted", 200, R"~(<svg viewBox="0 0 24 24"><script>alert(1)</script></svg>)~");
  f.cdn.answer("styled", 200, R"(<svg viewBox="0 0 24 24"><path d="M1 1" style="x"/></svg>)");
  f.cdn.answer("near-limit", 200, near_limit);
  struct Case {
    std::string name, error;
    bool invalid_icon = false;
  } cases[] = {
      {"nope", "Lucide 1.47.0: HTTP 404 for icons/nope.svg"},
      {"teapot", "Lucide 1.47.0: HTTP 418 for icons/teapot.svg"},
      {"moved", "icon source redirects are not allowed"},
      {"permanent", "icon source redirects are not allowed"},
      {"huge", "download exceeds 65536 bytes"},
      {"scripted", R"(unsupported SVG element "script")", true},
      {"styled", R"(unsupported SVG attribute "style")", true},
      // The icon fits, but not with the licence comment in front of it.
      {"near-limit", "SVG exceeds 65536 bytes", true},
      {"../x", R"(invalid icon name "../x")"},
      {"Upper", R"(invalid icon name "Upper")"},
  };
  for (const auto& c : cases) {
    auto st = f.get(c.name);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().message(), c.error) << c.name;
    EXPECT_EQ(is_invalid_icon(st.error()), c.invalid_icon) << c.name;
  }
  // Every case failed before anything was stored, and not even the plim/icons folder was created.
  EXPECT_FALSE(fs::exists(f.site / "plim/icons")) << "nothing stored for a failed download";
  for (const auto& path : f.cdn.requests()) EXPECT_EQ(path.find(".."), std::string::npos) << path;
  // Ten cases with two bad names give eight requests, one per valid name. A followed redirect
  // would have added a ninth.
  EXPECT_EQ(f.cdn.requests().size(), 8u) << "invalid names are never requested";
}

TEST(DownloadIcon, SlowAnswerEndsAtTheTimeout) {
  Fixture f;
  ASSERT_TRUE(f.cdn.ok());
  f.cdn.slow("slow");
  f.source.timeout = std::chrono::milliseconds(200);
  auto st = f.get("slow");
  ASSERT_FALSE(st);
  // The timeout error starts with the method and the full URL, followed by the transport's reason.
  std::string prefix = "GET " + f.cdn.base_url() + "/lucide-static@1.47.0/icons/slow.svg: ";
  EXPECT_EQ(st.error().message().substr(0, prefix.size()), prefix);
  EXPECT_NE(st.error().message().find("timed out"), std::string::npos) << st.error().message();
}

TEST(DownloadIcon, SlowAnswerEndsWithTheContext) {
  Fixture f;
  ASSERT_TRUE(f.cdn.ok());
  f.cdn.slow("slow");
  Context ctx = Context::background().with_cancel();
  // The canceller waits until the CDN has seen the request, so the cancel lands during the
  // download and not before it starts.
  std::thread canceller([&] {
    while (f.cdn.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ctx.cancel();
  });
  auto st = f.get("slow", ctx);
  canceller.join();
  ASSERT_FALSE(st);
  EXPECT_TRUE(is(st.error(), canceled_error())) << st.error().message();

  // An ended context stops a download before it starts.
  auto again = f.get("arrow-right", ctx);
  ASSERT_FALSE(again);
  EXPECT_TRUE(is(again.error(), canceled_error()));
  // The count stays at one because the second call sent no request.
  EXPECT_EQ(f.cdn.requests().size(), 1u);
}

}  // namespace
}  // namespace plim::icons
