// A minimal browser for end-to-end tests of the owner flows: one request per connection to
// 127.0.0.1, a cookie jar fed by Set-Cookie, and the Host and Origin a page of that host
// would send.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace plim::e2e {

struct Answer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, in order
  std::string body;
  [[nodiscard]] std::string header(const std::string& name) const;
};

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
  // Sends exactly `raw_head` (request line and headers, no blank line) and `body`.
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
