// The private .env of a site folder: the mail provider settings for local development.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "mailer/settings.h"

namespace plim::localenv {

inline constexpr std::string_view kApiKeyName = "RESEND_API_KEY";
inline constexpr std::string_view kFromName = "PLIM_EMAIL_FROM";
inline constexpr std::string_view kSenderName = "PLIM_EMAIL_NAME";

// The parsed .env of `folder` (read and parse errors as in private_file.h and env_file.h);
// a missing file gives an empty map.
Result<std::map<std::string, std::string>> read(const std::string& folder);

// Writes `values` into the folder's .env, one double-quoted assignment per name of `order`,
// after every kept line of the current file (comments, blank lines and the assignments of
// other names, in order). First makes sure .gitignore ends with the lines "/.env.plim-*" and
// "/.env". A .env that does not parse is never rewritten; nothing is written when the result
// would exceed 64 KiB ("The updated .env would exceed 64 KiB. Email settings were not
// saved."). The new .env has permissions 0600.
Status save(const std::string& folder, const std::map<std::string, std::string>& values,
            const std::vector<std::string>& order);

// The mail settings of `folder`: each of RESEND_API_KEY, PLIM_EMAIL_FROM and PLIM_EMAIL_NAME
// from the process environment when set there (even to empty text), else from .env. Not
// validated.
Result<mailer::Settings> local_settings(const std::string& folder);

}  // namespace plim::localenv
