// A browser's cookie jar for handler tests: keeps what a response sets and forgets what it
// deletes (Max-Age=0).
#pragma once

#include <map>
#include <string>

#include "httpd/recorder.h"

namespace plim::testing {

using CookieJar = std::map<std::string, std::string>;

inline void keep_cookies(const httpd::ResponseRecorder& w, CookieJar& jar) {
  for (auto v : w.sent_headers.values("Set-Cookie")) {
    std::string line(v);
    auto eq = line.find('='), semi = line.find(';');
    std::string name = line.substr(0, eq);
    if (line.find("Max-Age=0") != std::string::npos) {
      jar.erase(name);
    } else {
      jar[name] = line.substr(eq + 1, semi - eq - 1);
    }
  }
}

}  // namespace plim::testing
