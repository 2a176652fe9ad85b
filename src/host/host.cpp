/*
 * Hostname checks. is_ip asks inet_pton whether the text is IPv4 or IPv6, valid_host accepts IPv4
 * literals or lower-case dotted labels, and valid_domain narrows valid_host to dotted names that
 * are not IP addresses and are not under ".localhost".
 */
#include "host/host.h"

#include <arpa/inet.h>

#include <string>

#include "base/text.h"

namespace plim::host {

bool is_ip(std::string_view text) {
  std::string s(text);
  // 16 bytes hold an IPv6 address, the larger of the two forms.
  unsigned char buf[16];
  return ::inet_pton(AF_INET, s.c_str(), buf) == 1 || ::inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

bool valid_host(std::string_view text) {
  if (is_ip(text)) return text.find(':') == std::string_view::npos;
  // Comparison with a lower-cased copy rejects any upper-case ASCII letter.
  if (text.empty() || text.size() > 253 || to_lower_ascii(text) != text) return false;
  for (std::string_view label : split(text, '.')) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
  }
  return true;
}

bool valid_domain(std::string_view text) {
  return valid_host(text) && !is_ip(text) && text.find('.') != std::string_view::npos &&
         !has_suffix(text, ".localhost");
}

}  // namespace plim::host
