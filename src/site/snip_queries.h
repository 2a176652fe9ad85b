// What the rest of the system asks of a loaded project's snips: where the templates use
// them, whether authoring markup awaits extraction, which snips an owner may edit on a page,
// and the version of the editable state.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "site/project.h"

namespace plim::site {

// The names of legacy data objects that are not rich snips: "{snip NAME}" names data.
std::set<std::string> legacy_names(const Project& p);

// Placement rule: an ID not placed yet takes `scope`; one placed under another scope
// becomes shared ("").
void place(std::map<std::string, std::string>& placement, const std::string& id,
           const std::string& scope);

// Every snip the templates reference: ID -> scope (page route, or "" for shared).
// Errors: "%s: %w" with the template path and the region scan's error.
Result<std::map<std::string, std::string>> snip_references(const Project& p);

// Fails when a template still holds authoring markup:
// "%s: run plim dev to extract multisnips before deploying",
// "%s: snip attribute needs extraction. Run plim dev, then commit the generated files before
// deploying.",
// "%s: run plim dev to extract media snips before deploying".
Status check_extracted_snips(const Project& p);

// The rich snips an owner may edit on the page of `route`: ID -> accepts block content.
// Errors: "unknown page", render errors.
Result<std::map<std::string, bool>> editable_regions(const Project& p, std::string_view route);

// The media snips an owner may replace on a page: snip ID -> "image" or "video".
// Errors: "unknown page", render errors.
Result<std::map<std::string, std::string>> editable_media(const Project& p, std::string_view route);

// 64 lowercase hexadecimal digits naming the editable state: content, templates, app
// values, legacy data, site folder and theme.
std::string editing_version(const Project& p);

}  // namespace plim::site
