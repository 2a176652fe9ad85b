// The editable content of a site, as held in plim/snips.json.
//
// A Store is a plain value tree owned by whoever read or built it; it is not synchronised.
// Photo and video records are shared (const) between stores and never changed in place.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "photo/photo.h"
#include "video/record.h"

namespace plim::snips {

using photo::Photo;
using video::Video;

inline constexpr size_t kMaxFileBytes = 5242880;  // 5 MiB
inline constexpr size_t kMaxRichBytes = 1048576;  // 1 MiB per sanitised snip
inline constexpr size_t kMaxFieldBytes = 65536;   // one multisnip field value

// One snip.
struct Entry {
  std::string Label;    // the developer's label; shown to owners
  std::string Content;  // rich-text HTML of a text snip
  std::string Type;     // "" (rich text), "image" or "video"
  std::shared_ptr<const photo::Photo> Image;
  std::shared_ptr<const video::Video> Video;
  std::shared_ptr<const photo::Photo> Poster;
};

// One item of a multisnip list.
struct MultiItem {
  std::string ID;
  std::map<std::string, std::string> Fields;
};

// A multisnip name -> its items; a list may be null (absent) in a decoded file.
using Multisnips = std::map<std::string, std::optional<std::vector<MultiItem>>>;
using Entries = std::map<std::string, Entry>;

// The content of one page route, or the shared content of layouts and partials.
struct Page {
  std::string Title;
  std::string Description;
  std::optional<Entries> Snips;  // null when a page was read without "snips"
  Multisnips Multis;             // "multisnips"
};

struct Store {
  video::VideoLibrary Videos;  // "videos"
  photo::PhotoLibrary Media;   // "media"
  std::map<std::string, std::optional<Page>>
      Pages;        // "pages": route -> page (null allowed on read)
  Page Shared;      // "shared"
  Entries Archive;  // "archive"

  // The shared record for route "", else that page, created (with empty Snips) if absent;
  // a page whose Snips is null gets an empty map.
  Page& page(const std::string& route);

  // Validates the store and returns every live snip (shared and pages) by ID.
  [[nodiscard]] Result<std::map<std::string, Entry>> Index() const;

  // Every photo / video held by the libraries and by entries (shared, pages, archive), no
  // particular order, no deduplication.
  [[nodiscard]] std::vector<std::shared_ptr<const Photo>> ImageAssets() const;
  [[nodiscard]] std::vector<std::shared_ptr<const Video>> VideoAssets() const;

  // The canonical encoding: two-space indentation, sorted map keys, HTML-safe strings,
  // one final line feed.
  [[nodiscard]] std::string Bytes() const;
};

// The content file's JSON form of one entry, one photo record and one multisnip list, as
// the file writes them (indented; callers embedding them may compact them).
std::string EntryJSON(const Entry& e);
std::string PhotoJSON(const Photo& p);
std::string MultiItemsJSON(const std::vector<MultiItem>& items);

// An empty store: no pages, no shared snips, no archive.
Store empty_store();

// Parses and fully validates a content document. On a parse or shape error returns the
// error; otherwise returns the store together with the index check's result.
struct Decoded {
  Store store;
  Status index;  // the index check; callers treat an error as fatal
};
Result<Decoded> Decode(std::string_view bytes);

// The multisnip rules of one page.
Status ValidateMultisnips(const Multisnips& multis);

// Deep copy of a multisnip map.
Multisnips CloneMultisnips(const Multisnips& multis);

// The entry kind check: "media requires an explicit snip type", "invalid image snip",
// "invalid video snip", "unknown snip type".
Status validateEntry(const Entry& e);

// True for ten ASCII letters or digits.
bool valid_snip_id(std::string_view id);

// A new store whose live snips are exactly those of `placement` (ID -> route, "" for
// shared); everything else of both stores ends in the archive.
Result<Store> Merge(const Store& base, const Store& incoming,
                    const std::map<std::string, std::string>& placement);

// Random bytes for ID reservation: fills the span or fails.
using RandomSource = std::function<Status(std::span<uint8_t>)>;
// The system's secure random source.
RandomSource secure_source();

// Draws a fresh ten-character ID not in `used` and adds it (see the content file docs).
Result<std::string> reserveID(const RandomSource& source, std::set<std::string>* used);

}  // namespace plim::snips
