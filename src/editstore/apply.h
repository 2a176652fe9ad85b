// Applying a page save to a copy of the content: its media, its collections and its regions.
// Each step changes only the given content; a failed step may leave it half changed, so the
// caller drops the copy on any error.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "editstore/media_folder.h"
#include "editstore/prepared_media.h"
#include "editstore/update.h"
#include "site/multisnips.h"
#include "site/project.h"
#include "snips/store.h"

namespace plim::editstore {

using Definitions = std::map<std::string, site::MultiDefinition>;

// The collections the page of a route shows (site::visible_multisnips), found at most once per
// save: finding them renders the page.
class VisibleCollections {
 public:
  VisibleCollections(const site::Project& project, std::string route)
      : project_(project), route_(std::move(route)) {}
  Result<const Definitions*> get();

 private:
  const site::Project& project_;
  std::string route_;
  std::optional<Result<Definitions>> found_;
};

// The page's collections, then its regions, then its title and description:
//   "page exceeds editing limits"  title over 200 or description over 500 code points, or
//                                  more than 200 changes;
//   apply_multisnips' errors;
//   "unknown, hidden or duplicate editable region"  a change for a region the route does not
//                                  show as editable, or the same region twice;
//   "unknown content"              a region whose snip is not in the content index;
//   the sanitiser's errors;
//   "this region accepts inline formatting only"  block markup, a comment or a doctype for a
//                                  region that is inline-only here or on any other page.
Status apply_page(const site::Project& project, const PageEdit& edit, VisibleCollections& visible,
                  snips::Store& content);

// The requested collection lists and the collection field changes ("name/item/field"):
//   snips::ValidateMultisnips errors (request, then result);
//   "unknown multisnip on this page", "invalid multisnip field change", "unknown multisnip",
//   "unknown multisnip field", "unknown multisnip item", CleanField errors,
//   "unknown photo selection", "multisnip fields changed; reload before editing".
// A requested item keeps the stored fields its collection does not define.
Status apply_multisnips(const PageEdit& edit, VisibleCollections& visible, snips::Store& content);

// The media changes, storing their files in `media` as it goes:
//   "too many media changes";
//   MediaValidationError "Use a name up to 200 bytes and alternative text up to 1,000 bytes.";
//   "invalid new collection photo", "collection photo must belong to a visible photo field";
//   "unknown, hidden or duplicate editable media"; "invalid image change";
//   "invalid video change"; "unsupported media type";
//   MediaValidationError with the message of photo processing or MP4 inspection;
//   the errors of MediaFolder; the content index check of the result.
// The processing outcomes come from `prepared` (built from `edit` before the lock).
Status apply_media(const site::Project& project, const PageEdit& edit, VisibleCollections& visible,
                   const PreparedMedia& prepared, const MediaFolder& media, snips::Store& content);

// The live entry with this snip ID: the shared one, else the first page's; nullptr if none.
const snips::Entry* find_entry(const snips::Store& content, const std::string& id);

// Replaces the entry: in the shared snips when they hold the ID, else in every page whose
// snips hold it.
void store_back(snips::Store& content, const std::string& id, const snips::Entry& entry);

// Unicode code points of UTF-8 text (an invalid byte counts as one).
size_t code_points(std::string_view text);

}  // namespace plim::editstore
