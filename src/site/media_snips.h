// Media snips: img and video elements bound to content entries ("{snip ID.src}" and the
// like), the scan that finds and checks them, and their extraction from authoring markup.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fsafe/root.h"
#include "snips/store.h"
#include "tmpl/compiler.h"

namespace plim::site {

struct Project;

// The media binding scan: every img or video element that is a media snip, in document
// order. Errors are source errors of `file` at the offending tag (at the end of the text for
// an error found at the end of input).
Result<std::vector<tmpl::MediaBinding>> scanMediaBindings(std::string_view file,
                                                          std::string_view text);

// Extracts the authoring media snips of one template into `store` (entries in the page of
// the file's scope), importing seed photos and videos into plim/media of the site folder
// `folder`; returns the rewritten text. IDs are drawn from `used`.
Result<std::string> extractMediaSnips(const fsafe::Root& folder, std::string_view file,
                                      std::string_view text, snips::Store& store,
                                      std::set<std::string>& used);

// The media snips an owner may replace on a page: snip ID -> "image" or "video".
// Errors: "unknown page", render errors.
Result<std::map<std::string, std::string>> EditableMedia(const Project& p, std::string_view route);

}  // namespace plim::site
