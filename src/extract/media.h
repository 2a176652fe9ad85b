// Extracting media snips: authoring img and video elements become bindings to content
// entries, their seed files imported into plim/media.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "fsafe/root.h"
#include "snips/store.h"

namespace plim::extract {

// Extracts the authoring media snips of one template into `store` (entries in the page of
// the file's scope), importing seed photos and videos into plim/media of the site folder
// `folder`; returns the rewritten text. IDs are drawn from `used`.
Result<std::string> extract_media_snips(const fsafe::Root& folder, std::string_view file,
                                        std::string_view text, snips::Store& store,
                                        std::set<std::string>& used);

}  // namespace plim::extract
