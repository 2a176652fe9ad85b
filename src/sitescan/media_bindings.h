// Media bindings: img and video elements bound to content entries ("{snip ID.src}" and the
// like), found and checked by one scan of a template.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "tmpl/compiler.h"

namespace plim::sitescan {

// The media binding scan: every img or video element that is a media snip, in document
// order. Errors are source errors of `file` at the offending tag (at the end of the text for
// an error found at the end of input).
Result<std::vector<tmpl::MediaBinding>> scan_media_bindings(std::string_view file,
                                                            std::string_view text);

}  // namespace plim::sitescan
