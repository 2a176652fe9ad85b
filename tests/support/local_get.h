// A GET request as a browser on this machine sends it, for handler tests that skip the
// network.
#pragma once

#include <string>

#include "httpd/request.h"

namespace plim::testing {

inline httpd::Request local_get(const std::string& path) {
  httpd::Request r;
  r.method = "GET";
  r.target = r.raw_path = r.path = path;
  r.host = "localhost";
  r.remote_addr = "127.0.0.1:40000";
  return r;
}

}  // namespace plim::testing
