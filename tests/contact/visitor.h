// A visitor's browser for the contact-form tests: one HTTP/1.1 request over a fresh
// connection to 127.0.0.1:port, sent from a chosen loopback address (127.0.0.2 and up are
// distinct clients to the server).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/raw_http.h"

namespace plim::contact::testing {

struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

struct Visit {
  std::string from = "127.0.0.1";  // the client's address
  std::string method = "POST";
  std::string target = "/_plim/contact";
  std::string host = {};          // empty: 127.0.0.1:<port>
  std::string origin = "(site)";  // "(site)": http:// + host; empty: no Origin header
  std::string content_type = "application/x-www-form-urlencoded";  // empty: none
  std::string body = {};
  std::vector<std::string> extra_headers = {};
};

inline Reply visit(int port, const Visit& v) {
  std::string host = v.host.empty() ? "127.0.0.1:" + std::to_string(port) : v.host;
  std::string req =
      v.method + " " + v.target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
  if (v.origin == "(site)") {
    req += "Origin: http://" + host + "\r\n";
  } else if (!v.origin.empty()) {
    req += "Origin: " + v.origin + "\r\n";
  }
  if (!v.content_type.empty()) req += "Content-Type: " + v.content_type + "\r\n";
  for (const auto& h : v.extra_headers) req += h + "\r\n";
  if (v.method == "POST" || !v.body.empty()) {
    req += "Content-Length: " + std::to_string(v.body.size()) + "\r\n";
  }
  req += "\r\n" + v.body;
  plim::testing::RawAnswer raw =
      plim::testing::parse_answer(plim::testing::exchange(port, req, 30000, v.from));
  Reply reply;
  reply.status = raw.status;
  for (auto& [name, value] : raw.headers) reply.headers[name] = std::move(value);
  reply.body = std::move(raw.body);
  return reply;
}

}  // namespace plim::contact::testing
