/*
 * Checks deployment options in a fixed order and returns the first failure, and splits a
 * comma-separated domain list into lower-cased hostnames. The commit and name formats are
 * full-string regular expressions built once and then reused. Domain checks depend on the https
 * flag, and the canonical redirect check runs after every domain has been accepted.
 */
#include "admin/options.h"

#include <re2/re2.h>

#include <algorithm>

#include "base/text.h"
#include "host/host.h"
#include "mailer/address.h"

namespace plim::admin {
namespace {

const RE2& commit_pattern() {
  // 40 lower-case hex digits, optionally followed by 24 more, for 64 in all; FullMatch rejects 41
  // digits, upper case, and short prefixes.
  static const RE2 re("[0-9a-f]{40}([0-9a-f]{24})?");
  return re;
}

const RE2& name_pattern() {
  // One letter or digit followed by at most 63 more characters gives the 1 to 64 length limit.
  static const RE2 re("[a-zA-Z0-9][a-zA-Z0-9_-]{0,63}");
  return re;
}

}  // namespace

std::vector<std::string> domains(std::string_view text) {
  std::vector<std::string> out;
  // Example: "A.com, ,b.COM" gives {"a.com", "", "b.com"}; the empty piece is kept.
  for (std::string_view piece : split(text, ',')) out.push_back(to_lower_ascii(trim_space(piece)));
  return out;
}

Status Options::validate() const {
  // The commit is checked only when a branch is given, and the name only when an archive is given.
  if (!branch.empty() && !RE2::FullMatch(commit, commit_pattern())) {
    return fail("deployment requires a full Git commit ID");
  }
  if (!archive.empty() && !RE2::FullMatch(name, name_pattern())) {
    return fail("site name must be 1-64 letters, digits, hyphens or underscores");
  }
  if (domains.empty()) return fail("at least one domain or IPv4 address is required");
  for (size_t i = 0; i < domains.size(); ++i) {
    const std::string& d = domains[i];
    // Only earlier entries are searched, so the error names the second occurrence of a repeated
    // domain.
    bool repeated = std::find(domains.begin(), domains.begin() + static_cast<ptrdiff_t>(i), d) !=
                    domains.begin() + static_cast<ptrdiff_t>(i);
    if (!host::valid_host(d) || repeated)
      return failf("invalid or duplicate hostname {}", quote(d));
    if (https && !host::valid_domain(d)) {
      return failf("HTTPS requires a DNS domain, not an IP or wildcard: {}", d);
    }
  }
  if (https) {
    if (!agree_tos || email.empty()) {
      return failf("HTTPS requires -email and explicit -agree-tos ({})", kLetsEncryptTerms);
    }
    if (!mailer::is_bare_address(email)) return fail("HTTPS requires a valid contact email");
  }
  if (archive.empty() && !https) return fail("an archive or HTTPS action is required");
  if (!canonical.empty() &&
      (domains.size() != 2 || domains[0] != canonical || domains[1] != "www." + canonical)) {
    return fail("canonical redirect must pair the primary domain with its www alias");
  }
  return {};
}

}  // namespace plim::admin
