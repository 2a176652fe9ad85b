#include "httpd/host.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace plim::httpd {

std::string_view host_part(std::string_view hostport) {
  if (hostport.starts_with('[')) {
    size_t close = hostport.find(']');
    return close == std::string_view::npos ? hostport : hostport.substr(1, close - 1);
  }
  size_t colon = hostport.rfind(':');
  if (colon != std::string_view::npos && hostport.find(':') == colon) {
    return hostport.substr(0, colon);
  }
  return hostport;
}

bool is_loopback_ip(std::string_view text) {
  std::string s(text);
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
  }
  return false;
}

}  // namespace plim::httpd
