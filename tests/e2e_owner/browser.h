// A minimal browser for end-to-end tests of the owner flows: one request per connection to
// 127.0.0.1, a cookie jar fed by Set-Cookie, and the Host and Origin a page of that host
// would send.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/raw_http.h"

namespace plim::e2e {

using Answer = testing::RawAnswer;

class Browser {
 public:
  explicit Browser(int port, std::string host = "") : port_(port), host_(std::move(host)) {
    if (host_.empty()) host_ = "localhost:" + std::to_string(port);
  }
  Answer get(const std::string& target, const std::vector<std::string>& headers = {});
  // A form post with the Origin of the browser's host.
  Answer post(const std::string& target, const std::string& body,
              const std::string& type = "application/x-www-form-urlencoded",
              const std::vector<std::string>& headers = {});
  // Sends `method` and `target` with the browser's Host and cookies, `headers` and `body`.
  Answer send(const std::string& method, const std::string& target,
              std::vector<std::string> headers, const std::string& body);

  std::map<std::string, std::string> cookies;
  // The loopback address the browser connects from ("127.0.0.2" and up are distinct clients);
  // empty lets the system choose.
  std::string source;
  [[nodiscard]] const std::string& host() const { return host_; }

 private:
  int port_;
  std::string host_;
};

// "%XX" for everything but letters, digits and "-_.~".
std::string form_escape(const std::string& s);

}  // namespace plim::e2e
