// Owner access: the "admin" object of the site configuration.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace plim::site {

inline constexpr int kDefaultSessionIdleDays = 30;
inline constexpr size_t kMaxAdmins = 20;

struct AdminAccess {
  std::vector<std::string> emails;  // owner addresses, normalised by validate()
  int session_idle_days = 0;        // 0 means the default of 30 days

  // Checks the settings. On success every entry of emails is trimmed and lower-cased in
  // place and a session_idle_days of 0 has become 30. On failure the entries before the
  // failing one have already been rewritten. Errors:
  //   "admin.session_idle_days must be between 1 and 365"
  //   "admin.emails supports at most 20 addresses"
  //   "admin.emails must contain unique email addresses without display names"
  Status validate();
};

}  // namespace plim::site
