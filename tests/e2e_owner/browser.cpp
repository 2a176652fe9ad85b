/*
 * Builds raw HTTP/1.1 requests by hand, sends each over its own closed connection, and keeps the
 * cookie jar in step with each answer's Set-Cookie headers; get and post both end in send.
 */
#include "e2e_owner/browser.h"

#include <cctype>

#include <fmt/format.h>

namespace plim::e2e {
// Percent-encodes each byte outside the unreserved set as two uppercase hex digits, so "a b@"
// becomes "a%20b%40".
std::string form_escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

Answer Browser::get(const std::string& target, const std::vector<std::string>& headers) {
  return send("GET", target, headers, "");
}

Answer Browser::post(const std::string& target, const std::string& body, const std::string& type,
                     const std::vector<std::string>& headers) {
  std::vector<std::string> h = headers;
  h.push_back("Origin: http://" + host_);
  h.push_back("Content-Type: " + type);
  return send("POST", target, h, body);
}

Answer Browser::send(const std::string& method, const std::string& target,
                     std::vector<std::string> headers, const std::string& body) {
  std::string req =
      method + " " + target + " HTTP/1.1\r\nConnection: close\r\nHost: " + host_ + "\r\n";
  std::string jar;
  // The jar is a std::map, so cookies are joined in name order, as "a=1; b=2".
  for (const auto& [k, v] : cookies) jar += (jar.empty() ? "" : "; ") + k + "=" + v;
  if (!jar.empty()) req += "Cookie: " + jar + "\r\n";
  for (const auto& h : headers) req += h + "\r\n";
  if (method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  Answer a = testing::parse_answer(testing::exchange(port_, req, 20000, source));
  for (const auto& [name, value] : a.headers) {
    if (name != "set-cookie") continue;
    auto eq = value.find('='), semi = value.find(';');
    std::string cname = value.substr(0, eq);
    // A Max-Age=0 anywhere in the value drops the cookie; otherwise the value runs from the first
    // '=' to the first ';', or to the end when there is no ';'.
    if (value.find("Max-Age=0") != std::string::npos) {
      cookies.erase(cname);
    } else {
      cookies[cname] = value.substr(eq + 1, semi - eq - 1);
    }
  }
  return a;
}

}  // namespace plim::e2e
