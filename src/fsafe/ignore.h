// Keeps the private runtime folder out of version control.
#pragma once

#include <string>

#include "base/error.h"

namespace plim::fsafe {

// Creates plim/runtime/ (mode 0700, with parents) under the site folder and makes sure
// .gitignore ends with the two lines "/plim/runtime/" and "/plim/media/*.mp4", appending
// them (after one line break) when they are missing. A .gitignore that already ends with
// them, with or without trailing blank lines, is left untouched.
Status ignore_session_files(const std::string& folder);

}  // namespace plim::fsafe
