#include "site/access.h"

#include "base/text.h"
#include "mailer/address.h"

namespace plim::site {

Status AdminAccess::validate() {
  if (SessionIdleDays == 0) SessionIdleDays = kDefaultSessionIdleDays;
  if (SessionIdleDays < 1 || SessionIdleDays > 365) {
    return fail("admin.session_idle_days must be between 1 and 365");
  }
  if (Emails.size() > kMaxAdmins) return fail("admin.emails supports at most 20 addresses");
  for (size_t i = 0; i < Emails.size(); ++i) {
    std::string e = to_lower_ascii(trim_space(Emails[i]));
    bool ok = e.size() <= 254 && mailer::is_bare_address(e);
    for (size_t k = 0; ok && k < i; ++k) ok = Emails[k] != e;
    if (!ok) return fail("admin.emails must contain unique email addresses without display names");
    Emails[i] = std::move(e);
  }
  return {};
}

}  // namespace plim::site
