// The settings comment at the top of a page, error page or partial:
//
//   <!-- plim
//   layout: /custom.layout.html
//   -->
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace plim::sitescan {

struct PageSettings {
  size_t body_offset = 0;  // where the body starts in the file's text (0 without a comment)
  std::string layout;      // selected layout path relative to site/, or empty
};

// Reads the settings comment of `text` (the file `path`, relative to site/). Errors are
// source errors at the offending line: "unclosed plim settings comment", "unknown page
// setting %q; supported setting: layout", "duplicate layout setting", "layout requires a
// root-relative private HTML path, for example /admin.layout.html", "use one plim settings
// comment per page".
Result<PageSettings> page_settings(std::string_view path, std::string_view text);

}  // namespace plim::sitescan
