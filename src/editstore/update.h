// What the editor reads and saves: the edit types shared by the editor's HTTP interface and
// the edit store that applies them to a site's files.
//
// Plain values; not synchronised. The JSON forms of PageEdit and the theme edit are read and
// written by the editor (editor/edit_json.h).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "snips/store.h"
#include "theme/theme.h"

namespace plim::editstore {

inline constexpr size_t kMaxTitleChars = 200;        // code points
inline constexpr size_t kMaxDescriptionChars = 500;  // code points
inline constexpr size_t kMaxPageChanges = 200;
inline constexpr size_t kMaxMediaChanges = 100;
inline constexpr size_t kMaxMediaNameBytes = 200;
inline constexpr size_t kMaxMediaAltBytes = 1000;

// One changed editable region: a snip ID, or "collection/item/field" for a collection field.
struct ContentEdit {
  std::string id;       // "id"
  std::string content;  // "content": the new HTML
};

// One media change. The file bytes come from multipart file parts, never from JSON.
struct MediaEdit {
  bool library = false;             // "library": a new collection photo for the photo library
  std::string id;                   // "id"
  std::string name;                 // "name"
  std::string alt;                  // "alt" (images only)
  bool clear_poster = false;        // "clear_poster"
  std::optional<std::string> data;  // file part "media-<id>"
  std::optional<std::string> poster_data;  // file part "poster-<id>"
};

// A page save, and the "page" member of the editor context.
struct PageEdit {
  std::string version;      // "version": the editing version the editor started from
  std::string route;        // "route"
  std::string title;        // "title"
  std::string description;  // "description"
  // "changes"; nullopt encodes as null (the editor context sends null).
  std::optional<std::vector<ContentEdit>> changes;
  snips::Multisnips multisnips;  // "multisnips": whole new item lists of changed collections
  std::vector<MediaEdit> media;  // "media"
};

// What a back end reads for the editor.
struct Document {
  std::optional<std::string> theme;           // site/css/theme.css text, when the site has one
  std::shared_ptr<const snips::Store> store;  // the content
  std::vector<std::string> routes;            // page routes in ascending order
  std::string version;                        // the editing version (64 hex digits)
};

// One save. The editor fills either a page save (page set) or a theme save (version, theme,
// scales); the text fields serve single-snip and page-details saves.
struct Update {
  std::map<std::string, theme::ScaleEdit> scales;
  std::optional<theme::Changes> theme;  // set, even empty, for a theme save
  std::string version;
  std::string route;
  std::string id;
  std::string content;
  std::string title;
  std::string description;
  std::optional<PageEdit> page;
};

// A problem the owner can fix (file too large, wrong format, storage full): the editor shows
// its message. Carried as the typed detail of an Error (see media_validation_error).
struct MediaValidationError {
  std::string message;
};
Error media_validation_error(std::string message);
// The detail of `err` when it is (or wraps) a MediaValidationError, else nullptr.
const MediaValidationError* as_media_validation_error(const Error& err);

// Reads and saves site content for the editor. Implementations are safe to call from many
// request threads at once.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual Result<Document> read() = 0;
  virtual Status save(const Update& update) = 0;
};

}  // namespace plim::editstore
