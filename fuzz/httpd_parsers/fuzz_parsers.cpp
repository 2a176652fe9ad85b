// The small parsers of request parts. The first byte picks the parser; the rest is its input:
// 0 request-target and Host header, 1 URL-encoded form, 2 Cookie header, 3 media type, 4 HTTP date,
// 5 content sniffing, 6 Range header (against a size taken from the input), 7 conditional
// request against a fixed ETag and modification time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "httpd/cookie.h"
#include "httpd/form.h"
#include "httpd/host.h"
#include "httpd/http_time.h"
#include "httpd/media_type.h"
#include "httpd/ranges.h"
#include "httpd/recorder.h"
#include "httpd/request.h"
#include "httpd/serve_content.h"
#include "httpd/sniff.h"
#include "httpd/url_path.h"

using namespace plim::httpd;

namespace {

// A Host header that host_part takes for this machine is well formed, or a bare IPv6 address
// (which the server refuses): never a name with a port that is not digits.
void check_host(std::string_view in) {
  std::string_view host = host_part(in);
  bool local = host == "localhost" || is_loopback_ip(host);
  bool bare_v6 = !in.starts_with('[') && std::count(in.begin(), in.end(), ':') >= 2;
  if (local && !valid_host_header(in) && !bare_v6) __builtin_trap();
  if (valid_host_header(in) && !in.starts_with('[') && host.find(':') != host.npos) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 8) {
    case 0:
      if (auto t = parse_target(in);
          t && t->raw_path != "*" && !t->has_raw_path && escape_path(t->path) != t->raw_path) {
        __builtin_trap();
      }
      check_host(in);
      break;
    case 1:
      (void)parse_urlencoded(in);
      break;
    case 2: {
      Headers h;
      h.add("Cookie", in);
      (void)parse_cookie_header(h);
      break;
    }
    case 3:
      (void)parse_media_type(in);
      break;
    case 4:
      if (auto t = parse_http_time(in)) (void)format_http_time(*t);
      break;
    case 5:
      (void)detect_content_type(in);
      break;
    case 6: {
      uint64_t content = in.empty() ? 0 : static_cast<uint8_t>(in[0]) * 3u;
      if (auto rs = parse_range(in, content)) {
        for (const auto& r : *rs) {
          if (r.length == 0 || r.start + r.length > content) __builtin_trap();
        }
      }
      break;
    }
    case 7: {
      Request r;
      r.method = "GET";
      size_t cut = in.find('\n');
      r.headers.add("If-None-Match", in.substr(0, cut));
      r.headers.add("If-Range", cut == std::string::npos ? "" : in.substr(cut + 1));
      r.headers.add("Range", "bytes=0-3,5-");
      ResponseRecorder w;
      w.headers().set("ETag", "\"abc\"");
      serve_content(r, w, "x.txt", std::chrono::system_clock::from_time_t(1704164645),
                    MemoryContent("0123456789"));
      break;
    }
  }
  return 0;
}
