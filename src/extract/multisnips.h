// Extracting multisnips: seed cards written by a developer become generated loops, and the
// pages that have no list of that name yet are seeded with the cards' items.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "fsafe/root.h"
#include "snips/store.h"

namespace plim::extract {

// Rewrites the seed cards of one template into loops and seeds the items of pages that have
// no list of that name yet; returns the new text. IDs are drawn from `used`.
Result<std::string> extract_multisnips(const fsafe::Root& folder, std::string_view file,
                                       std::string_view text, snips::Store& store,
                                       std::set<std::string>& used);

// The photo fields of one seed card body: every img with a non-empty snip attribute becomes
// a photo field bound to "{snip.NAME.id}", "{snip.NAME.src}" and "{snip.NAME.alt}". Its photo
// is an existing library photo for src="{media.KEY.src}", the local seed photo src imported
// into the library otherwise, and "" for an empty src. Returns the new body and the library
// key of each field. Errors: "duplicate image attribute", "photo fields need a short name",
// "duplicate photo field", "unknown photo in seed", "invalid image field", import errors.
struct MultiPhotos {
  std::string body;
  std::map<std::string, std::string> keys;  // field -> library key or ""
};
Result<MultiPhotos> extract_multi_photos(const fsafe::Root& folder, std::string_view body,
                                         snips::Store& store, std::set<std::string>& used);

}  // namespace plim::extract
