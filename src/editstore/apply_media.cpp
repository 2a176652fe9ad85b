// Applying the media changes of a page save: new collection photos for the library, and new
// names, texts, files and posters of the page's image and video snips.
#include <set>

#include "base/text.h"
#include "editstore/apply.h"
#include "site/snip_queries.h"

namespace plim::editstore {
namespace {

constexpr std::string_view kNameOrAltTooLong =
    "Use a name up to 200 bytes and alternative text up to 1,000 bytes.";

// Whether `key` is the value of a photo field of a requested item of a shown collection.
bool chosen_in_request(const PageEdit& edit, const Definitions& shown, const std::string& key) {
  for (const auto& [name, items] : edit.multisnips) {
    auto def = shown.find(name);
    if (def == shown.end() || !items) continue;
    for (const snips::MultiItem& item : *items) {
      for (const auto& [field, is_photo] : def->second.photos) {
        auto value = item.Fields.find(field);
        if (value != item.Fields.end() && value->second == key) return true;
      }
    }
  }
  return false;
}

// A new photo for the collections' photo library.
Status add_library_photo(const MediaEdit& change, const PageEdit& edit, VisibleCollections& visible,
                         const std::map<std::string, snips::Entry>& index,
                         const PreparedMedia& prepared, const MediaFolder& media,
                         snips::Store& content) {
  // Library keys begin with a letter; a key that could never be stored is refused before its
  // file is processed and written.
  if (!photo::valid_library_key(change.id) || content.Media.contains(change.id) ||
      index.contains(change.id) || content.Archive.contains(change.id) || !change.data ||
      change.poster_data || change.clear_poster)
    return fail("invalid new collection photo");
  auto shown = visible.get();
  if (!shown) return fail(shown.error());
  if (!chosen_in_request(edit, **shown, change.id))
    return fail("collection photo must belong to a visible photo field");
  auto photo = media.save_photo(prepared.photo(change));
  if (!photo) return fail(photo.error());
  content.Media[change.id] = std::move(*photo);
  return {};
}

// The image snip's new name and text, and its new photo when a file came.
Status change_image(const MediaEdit& change, const PreparedMedia& prepared,
                    const MediaFolder& media, snips::Entry& entry) {
  if (change.poster_data || change.clear_poster || !entry.Image)
    return fail("invalid image change");
  if (change.data) {
    auto photo = media.save_photo(prepared.photo(change));
    if (!photo) return fail(photo.error());
    entry.Image = std::move(*photo);
    return {};
  }
  photo::Photo renamed = *entry.Image;
  renamed.Name = change.name;
  renamed.Alt = change.alt;
  entry.Image = std::make_shared<const photo::Photo>(std::move(renamed));
  return {};
}

// The video snip's new name, its new file when one came, and its poster.
Status change_video(const MediaEdit& change, const PreparedMedia& prepared,
                    const MediaFolder& media, snips::Entry& entry) {
  if (!entry.Video || !change.alt.empty() || (change.poster_data && change.clear_poster))
    return fail("invalid video change");
  video::Video record = *entry.Video;
  record.Name = change.name;
  if (change.data) {
    auto facts = prepared.video(change);
    if (!facts) return fail(media_validation_error(facts.error().message()));
    if (auto st = media.save_bytes(facts->File, *change.data, true); !st) return st;
    static_cast<video::Metadata&>(record) = *facts;
  }
  entry.Video = std::make_shared<const video::Video>(std::move(record));
  if (change.clear_poster) entry.Poster = nullptr;
  if (change.poster_data) {
    auto poster = media.save_photo(prepared.poster(change));
    if (!poster) return fail(poster.error());
    entry.Poster = std::move(*poster);
  }
  return {};
}

}  // namespace

Status apply_media(const site::Project& project, const PageEdit& edit, VisibleCollections& visible,
                   const PreparedMedia& prepared, const MediaFolder& media, snips::Store& content) {
  if (edit.media.empty()) return {};
  if (edit.media.size() > kMaxMediaChanges) return fail("too many media changes");
  auto editable = site::editable_media(project, edit.route);
  if (!editable) return fail(editable.error());
  auto index = content.Index();
  if (!index) return fail(index.error());

  std::set<std::string> seen;
  for (const MediaEdit& change : edit.media) {
    if (change.name.size() > kMaxMediaNameBytes || change.alt.size() > kMaxMediaAltBytes ||
        !valid_utf8(change.name) || !valid_utf8(change.alt))
      return fail(media_validation_error(std::string(kNameOrAltTooLong)));
    const bool repeated = !seen.insert(change.id).second;
    if (change.library) {
      if (repeated) return fail("invalid new collection photo");
      if (auto st = add_library_photo(change, edit, visible, *index, prepared, media, content); !st)
        return st;
      continue;
    }
    auto kind = editable->find(change.id);
    auto stored = index->find(change.id);
    if (kind == editable->end() || stored == index->end() || stored->second.Type != kind->second ||
        repeated)
      return fail("unknown, hidden or duplicate editable media");
    snips::Entry entry = stored->second;
    if (kind->second == "image") {
      if (auto st = change_image(change, prepared, media, entry); !st) return st;
    } else if (kind->second == "video") {
      if (auto st = change_video(change, prepared, media, entry); !st) return st;
    } else {
      return fail("unsupported media type");
    }
    store_back(content, change.id, entry);
  }
  if (auto checked = content.Index(); !checked) return fail(checked.error());
  return {};
}

}  // namespace plim::editstore
