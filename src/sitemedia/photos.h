// Managed photos of a site: seed photo import into plim/media and reading stored photos.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "fsafe/root.h"
#include "snips/store.h"

namespace plim::sitemedia {

// Imports the local seed photo site/<seed> (one leading "/" removed) of the site folder
// `folder` into the store's photo library and plim/media; returns its library key (an
// existing record with the same file and alt text is reused). Every library key is added to
// `used`, and a new key is drawn from it. plim/media is created (0755) if missing; the
// processed file, checked with photo::CheckBytes first when it exists, is written atomically.
// The storage limit counts every photo file of plim/media except the one being written.
// Errors: "photo seed must use a local JPEG/PNG path", file errors of the seed (8 MiB bound,
// links refused) and of plim/media, photo::Process errors, "photo library is full",
// "could not allocate photo ID", "photo storage exceeds 64 MiB", photo::CheckBytes errors.
Result<std::string> import_photo(const fsafe::Root& folder, std::string_view seed,
                                 std::string_view alt, snips::Store& store,
                                 std::set<std::string>& used);

// Draws a photo library key: IDs reserved in `used` (snips::reserveID) until one begins with
// an ASCII letter, at most 128 draws, else "could not allocate photo ID". Every drawn ID stays
// reserved. Reservation errors are returned unchanged.
Result<std::string> draw_library_key(const snips::RandomSource& source,
                                     std::set<std::string>& used);

// The bytes of one managed photo file in the media directory `dir` (an OS path), read through
// a confined root (8 MiB bound, links refused). Errors: "invalid photo filename" (not a
// managed photo name), "photo directory is not a real directory" (`dir` is a link or not a
// directory), file errors (a missing file keeps its errno).
Result<std::string> read_photo(const std::string& dir, std::string_view name);

// The media directory of a content file: the directory "media" beside it.
std::string managed_media_root(std::string_view content_file);

}  // namespace plim::sitemedia
