// A signed-in owner's multipart page save with the real limits: the body is the input (with
// a fixed boundary), the back end records what reaches it. No crash, only the documented
// answers, and a save reaches the back end only with the files its edit names.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/encoding.h"
#include "editor/handler.h"
#include "httpd/recorder.h"

namespace {

// The session file is keyed by the SHA-256 hex of kSession and stores kCsrf, and each request
// sends both, so it is treated as the signed-in owner.
const std::string kSession(64, 's');
const std::string kCsrf(64, 'c');

// Recording's read fails. Its save aborts on an update with no page or with a media entry whose
// data is present but empty, and succeeds otherwise.
class Recording : public plim::editstore::Backend {
 public:
  plim::Result<plim::editstore::Document> read() override { return plim::fail("unused"); }
  plim::Status save(const plim::editstore::Update& u) override {
    if (!u.page) std::abort();
    for (const auto& m : u.page->media) {
      if (m.data && m.data->empty()) std::abort();
    }
    return {};
  }
};

// The handler is built on first use, never freed, and shared by every run.
plim::editor::Handler& handler() {
  static plim::editor::Handler* h = [] {
    std::string dir =
        std::filesystem::temp_directory_path() / ("plim-fuzz-upload-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string digest = plim::sha256_hex(kSession);
    std::ofstream(dir + "/sessions.json")
        << "{\n  \"" << digest
        << "\": {\n    \"email\": \"owner@example.com\",\n    \"host\": \"localhost:1\",\n    "
           "\"csrf\": \""
        << kCsrf
        << "\",\n    \"last_active\": \"2026-01-01T00:00:00Z\",\n    \"expires\": "
           "\"2999-01-01T00:00:00Z\"\n  }\n}\n";
    std::filesystem::permissions(dir + "/sessions.json", std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write);
    plim::editor::Options o;
    o.session_path = dir + "/sessions.json";
    o.session_idle_days = 365;
    o.emails = {"owner@example.com"};
    o.local = true;
    o.backend = std::make_shared<Recording>();
    // The fixed clock lies between the session's last_active and expires, and session_idle_days of
    // 365 keeps the session from going idle.
    o.now = [] { return std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 57)); };
    return new plim::editor::Handler(o);
  }();
  return *h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plim::httpd::Request r;
  r.method = "POST";
  r.path = r.raw_path = r.target = "/admin/page";
  r.host = "localhost:1";
  r.remote_addr = "127.0.0.1:2";
  // Origin and host match the session's stored host, so the request is seen as coming from that
  // host.
  r.headers.add("Origin", "http://localhost:1");
  r.headers.add("Content-Type", "multipart/form-data; boundary=b");
  r.headers.add("Cookie", "plim_dev_session=" + kSession);
  r.headers.add("X-CSRF-Token", kCsrf);
  r.body = plim::httpd::string_body(std::string(reinterpret_cast<const char*>(data), size));
  r.content_length = size;
  plim::httpd::ResponseRecorder w;
  handler().serve_http(r, w);
  // Only 204, 400, 403 and 503 are allowed answers; any other code aborts.
  if (w.code != 204 && w.code != 400 && w.code != 403 && w.code != 503) std::abort();
  return 0;
}
