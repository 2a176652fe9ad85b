// The sign-in routes with hostile cookies, form bodies and hosts: no crash, and nothing but
// the documented answers. Input: cookie header, form body and host separated by NUL bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "httpd/form.h"
#include "httpd/reply.h"
#include "owner/signin.h"

namespace {

// Returns the text before the first NUL and moves `rest` past that NUL; with no NUL left the whole
// rest is returned and `rest` becomes empty, so missing parts read as empty. Example: "a\0b" gives
// "a", then "b", then "".
std::string_view next(std::string_view& rest) {
  auto nul = rest.find('\0');
  std::string_view part = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  return part;
}

// The handler is built on the first call and never freed, so every input runs against one SignIn
// and one session file. The folder name carries the process id, so separate fuzzing processes
// never write the same file.
plim::owner::SignIn& handler() {
  static plim::owner::SignIn* h = [] {
    std::string dir =
        std::filesystem::temp_directory_path() / ("plim-fuzz-signin-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    plim::owner::Options o;
    o.session_path = dir + "/sessions.json";
    o.emails = {"owner@example.com"};
    o.local = true;
    // Pages render as their own text followed by the CSRF value, which is enough for the routes to
    // return a reply.
    o.render = [](std::string_view page,
                  const plim::owner::PageValues& v) -> plim::Result<std::string> {
      return std::string(page) + v.at("csrf");
    };
    return new plim::owner::SignIn(o);
  }();
  return *h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view cookie = next(rest), body = next(rest), host = next(rest);
  auto form = plim::httpd::parse_urlencoded(body);
  // A body that fails URL decoding ends the input before any route runs.
  if (!form) return 0;
  plim::httpd::Request r;
  r.method = "POST";
  r.host = std::string(host);
  r.remote_addr = "127.0.0.1:1";
  r.headers.add("Cookie", cookie);
  // Route 0 is request_code and route 1 is check_code, both given the same request and form; any
  // status outside 200, 401, 403 and 429 aborts.
  for (int route = 0; route < 2; ++route) {
    plim::httpd::Reply w =
        route == 0 ? handler().request_code(r, *form) : handler().check_code(r, *form);
    int code = w.status();
    if (code != 200 && code != 401 && code != 403 && code != 429) std::abort();
  }
  (void)handler().current(r);
  return 0;
}
