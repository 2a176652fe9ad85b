/*
 * Validates and normalises typed SSH targets and splits them into user and host parts. scp_host
 * puts back the brackets that target_name strips from IPv6 addresses.
 */
#include "remote/target.h"

#include <re2/re2.h>

#include "base/text.h"
#include "host/host.h"

namespace plim::remote {
namespace {

const RE2& user_pattern() {
  // The first character cannot be "." or "-", so a user part can never start with "-" and be read
  // by ssh as an option.
  static const RE2 re("[A-Za-z0-9_][A-Za-z0-9_.-]*");
  return re;
}

const RE2& host_pattern() {
  static const RE2 re("[A-Za-z0-9][A-Za-z0-9_.-]*");
  return re;
}

}  // namespace

Result<std::string> target_name(std::string_view input) {
  std::string_view text = trim_space(input);
  auto parts = split(text, '@');
  // Splitting on every "@" means "a@b@c" gives three parts and is refused.
  if (parts.size() > 2) return fail("enter a hostname, IP, SSH alias, or user@host");
  std::string_view user;
  std::string_view host = parts.back();
  if (parts.size() == 2) {
    user = parts[0];
    if (!RE2::FullMatch(user, user_pattern())) return fail("invalid SSH username");
  }
  // The brackets are removed independently of each other, so "[::1]" becomes "::1" before the IP
  // check.
  if (has_suffix(host, "]")) host.remove_suffix(1);
  if (has_prefix(host, "[")) host.remove_prefix(1);
  // A port such as "host:22" is refused here, because ":" is outside the name pattern.
  if (host.empty() || !(host::is_ip(host) || RE2::FullMatch(host, host_pattern()))) {
    return fail("invalid hostname or IP; configure custom ports in ~/.ssh/config");
  }
  if (parts.size() == 2) return std::string(user) + "@" + std::string(host);
  return std::string(host);
}

std::string_view target_user(std::string_view target) {
  // rfind finds the single "@" that target_name allows. A target without one has an empty user
  // part.
  size_t at = target.rfind('@');
  return at == std::string_view::npos ? std::string_view() : target.substr(0, at);
}

std::string_view target_host(std::string_view target) {
  size_t at = target.rfind('@');
  return at == std::string_view::npos ? target : target.substr(at + 1);
}

std::string scp_host(std::string_view target) {
  std::string_view host = target_host(target);
  if (host.find(':') == std::string_view::npos) return std::string(target);
  size_t at = target.rfind('@');
  std::string prefix = at == std::string_view::npos ? "" : std::string(target.substr(0, at + 1));
  return prefix + "[" + std::string(host) + "]";
}

}  // namespace plim::remote
