// The site's content file: reading it for loading and extraction, and writing it.
#pragma once

#include <string>
#include <string_view>

#include "fsafe/root.h"
#include "snips/store.h"

namespace plim::site {

// The content file, relative to the site folder.
inline constexpr std::string_view kContentFile = "plim/snips.json";

// Reads plim/snips.json of the site opened as `root`: refuses the old content paths
// ("unsupported old content path %s; update the site to the snip format before
// continuing"), returns an empty store when the file does not exist, and otherwise decodes
// it (the index check's error is returned).
Result<snips::Store> read_snip_store(const fsafe::Root& root);

// "unsupported old content path %s; ..." when a content path of the old format exists.
Status reject_old_content_paths(const fsafe::Root& root);

// Writes plim/snips.json (canonical encoding, checked by decoding it again first), creating
// plim/ when missing; the write is atomic.
Status save_content(const std::string& folder, const snips::Store& store);

}  // namespace plim::site
