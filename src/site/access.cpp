/*
 * Validates the admin settings, sets the default idle period, and rewrites each email in place as
 * trimmed lower-case text.
 */
#include "site/access.h"

#include "base/text.h"
#include "mailer/address.h"

namespace plim::site {

Status AdminAccess::validate() {
  if (session_idle_days == 0) session_idle_days = kDefaultSessionIdleDays;
  if (session_idle_days < 1 || session_idle_days > 365) {
    return fail("admin.session_idle_days must be between 1 and 365");
  }
  if (emails.size() > kMaxAdmins) return fail("admin.emails supports at most 20 addresses");
  for (size_t i = 0; i < emails.size(); ++i) {
    std::string e = to_lower_ascii(trim_space(emails[i]));
    bool ok = e.size() <= 254 && mailer::is_bare_address(e);
    for (size_t k = 0; ok && k < i; ++k) ok = emails[k] != e;
    if (!ok) return fail("admin.emails must contain unique email addresses without display names");
    emails[i] = std::move(e);
  }
  return {};
}

}  // namespace plim::site
