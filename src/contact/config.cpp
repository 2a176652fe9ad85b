/*
 * Checks a site's contact settings and trims the recipient in place.
 */
#include "contact/config.h"

#include "base/text.h"
#include "contact/submission.h"

namespace plim::contact {

Status Config::validate() {
  const std::string& p = success_path;
  if (!p.empty()) {
    // Only one leading "/" is accepted, since "//" would name a host; the explicit length 6 makes
    // the NUL part of the refused set.
    bool ok = p.front() == '/' && !has_prefix(p, "//") &&
              p.find_first_of(std::string_view("\\?#\r\n\0", 6)) == std::string::npos &&
              p.find("..") == std::string::npos;
    if (!ok) return fail("contact.success_path must be a local absolute path");
  }
  to = std::string(trim_space(to));
  if (!to.empty() && !valid_email(to)) {
    return fail("contact.to must be one email address without a display name");
  }
  return {};
}

}  // namespace plim::contact
