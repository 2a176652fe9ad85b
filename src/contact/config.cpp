#include "contact/config.h"

#include "base/text.h"
#include "mailer/address.h"

namespace plim::contact {

Status Config::Validate() {
  const std::string& p = SuccessPath;
  if (!p.empty()) {
    bool ok = p.front() == '/' && !has_prefix(p, "//") &&
              p.find_first_of(std::string_view("\\?#\r\n\0", 6)) == std::string::npos &&
              p.find("..") == std::string::npos;
    if (!ok) return fail("contact.success_path must be a local absolute path");
  }
  To = std::string(trim_space(To));
  if (To.empty()) return {};
  if (To.size() >= 255 || To.find_first_of("\r\n") != std::string::npos ||
      !mailer::is_bare_address(To)) {
    return fail("contact.to must be one email address without a display name");
  }
  return {};
}

}  // namespace plim::contact
