// Managed photos of a site: seed photo import, reading stored photos, and loading the photos
// the content uses.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "fsafe/root.h"
#include "snips/store.h"

namespace plim::site {

struct Project;

// Imports the local seed photo site/<seed> (one leading "/" removed) of the site folder
// `folder` into the store's photo library and plim/media; returns its library key (an
// existing record with the same file and alt text is reused). Library keys are drawn from
// `used`.
Result<std::string> importPhoto(const fsafe::Root& folder, std::string_view seed, std::string_view alt,
                                snips::Store& store, std::set<std::string>& used);

// The bytes of one managed photo file in the media directory `dir` (an OS path).
Result<std::string> ReadPhoto(const std::string& dir, std::string_view name);

// The media directory of a content file: the directory "media" beside it.
std::string ManagedMediaRoot(std::string_view content_file);

// Loads and checks every photo the content uses and publishes it as the asset
// "/media/<File>" (site loading).
Status loadMedia(Project& p);

}  // namespace plim::site
