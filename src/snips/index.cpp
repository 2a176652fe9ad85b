// The index check of a store and the rules of entries and multisnips.
#include <re2/re2.h>

#include "base/text.h"
#include "snips/store.h"

namespace plim::snips {
namespace {

// Anchored full match: a lower-case letter followed by at most 39 lower-case letters, digits or
// underscores, so names are 1 to 40 characters long.
bool valid_field_name(std::string_view name) {
  static const RE2 kName("^[a-z][a-z0-9_]{0,39}$");
  return RE2::FullMatch(name, kName);
}

// Checks one record alone, as a one-element library, for the library's exact message.
Status check_photo(const std::shared_ptr<const Photo>& p) {
  return photo::Validate({{"placehold0", p}});
}
Status check_video(const std::shared_ptr<const Video>& v) {
  return video::Validate({{"placehold0", v}});
}

// The same `index` is passed for shared content and for every page, so an ID reused anywhere among
// live entries fails as a duplicate. The entry is checked before its ID, so a bad entry under a
// bad ID reports the entry error.
Status index_entries(const Entries& entries, std::map<std::string, Entry>& index) {
  for (const auto& [id, e] : entries) {
    if (auto st = validateEntry(e); !st) return fail(wrap(st.error(), "snip " + id));
    if (!valid_snip_id(id)) return failf("invalid snip ID {}", quote(id));
    if (index.contains(id)) return failf("duplicate snip ID {}", id);
    index.emplace(id, e);
  }
  return {};
}

// Visits shared entries, then the entries of each page in route order, then the archive. Null
// pages and absent snip maps are skipped here rather than rejected.
template <class Fn>
void for_each_entry(const Store& s, Fn&& fn) {
  if (s.Shared.Snips) {
    for (const auto& [id, e] : *s.Shared.Snips) fn(e);
  }
  for (const auto& [route, page] : s.Pages) {
    if (page && page->Snips) {
      for (const auto& [id, e] : *page->Snips) fn(e);
    }
  }
  for (const auto& [id, e] : s.Archive) fn(e);
}

}  // namespace

// Exactly 10 ASCII letters or digits, the same alphabet and length that reserveID produces.
bool valid_snip_id(std::string_view id) {
  if (id.size() != 10) return false;
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Unlike a default Store, shared content starts with an empty snip map, so callers can dereference
// Shared.Snips.
Store empty_store() {
  Store s;
  s.Shared.Snips.emplace();
  return s;
}

// An empty route selects shared content. Any other route creates its page on first use, so calling
// this adds pages. The returned page always has a snip map.
Page& Store::page(const std::string& route) {
  Page* p = &Shared;
  if (!route.empty()) {
    auto& slot = Pages[route];
    if (!slot) slot.emplace();
    p = &*slot;
  }
  if (!p->Snips) p->Snips.emplace();
  return *p;
}

// An untyped entry is plain content and may hold no media. An image entry holds only a photo and
// no content. A video entry needs a video whose own Poster key is empty and may carry a separate
// poster photo.
Status validateEntry(const Entry& e) {
  if (e.Type.empty()) {
    if (e.Image || e.Video || e.Poster) return fail("media requires an explicit snip type");
    return {};
  }
  if (e.Type == "image") {
    if (!e.Image || e.Video || e.Poster || !e.Content.empty() || !check_photo(e.Image))
      return fail("invalid image snip");
    return {};
  }
  if (e.Type == "video") {
    bool ok = e.Video && e.Video->Poster.empty() && !e.Image && e.Content.empty() &&
              check_video(e.Video) && (!e.Poster || check_photo(e.Poster));
    if (!ok) return fail("invalid video snip");
    return {};
  }
  return fail("unknown snip type");
}

// The item ID set spans every multisnip of the page, so one ID in two lists counts as a duplicate.
Status ValidateMultisnips(const Multisnips& multis) {
  if (multis.size() > 20) return fail("at most 20 multisnips per page");
  std::set<std::string> ids;
  for (const auto& [name, items] : multis) {
    if (!valid_field_name(name) || !items || items->size() > 200) {
      return failf("multisnip {} must be an array of at most 200 items", quote(name));
    }
    for (const MultiItem& item : *items) {
      if (!valid_snip_id(item.ID) || !ids.insert(item.ID).second)
        return fail("invalid or duplicate multisnip item ID");
      if (item.Fields.empty() || item.Fields.size() > 30)
        return fail("multisnip items need 1–30 fields");
      for (const auto& [field, value] : item.Fields) {
        if (!valid_field_name(field) || value.size() > kMaxFieldBytes)
          return fail("invalid or oversized multisnip field");
      }
    }
  }
  return {};
}

Multisnips CloneMultisnips(const Multisnips& multis) { return multis; }

// Pushes one pointer per reference, including archived entries, so a photo used by two entries
// counts twice toward the limit in Index.
std::vector<std::shared_ptr<const Photo>> Store::ImageAssets() const {
  std::vector<std::shared_ptr<const Photo>> out;
  for (const auto& [k, p] : Media) out.push_back(p);
  for_each_entry(*this, [&](const Entry& e) {
    if (e.Image) out.push_back(e.Image);
    if (e.Poster) out.push_back(e.Poster);
  });
  return out;
}

std::vector<std::shared_ptr<const Video>> Store::VideoAssets() const {
  std::vector<std::shared_ptr<const Video>> out;
  for (const auto& [k, v] : Videos) out.push_back(v);
  for_each_entry(*this, [&](const Entry& e) {
    if (e.Video) out.push_back(e.Video);
  });
  return out;
}

// Checks run in this order: media counts, the video library, poster keys against Media, the photo
// library, then live entries. Only shared and page entries enter the returned index. Archived
// entries are checked on their own, and their IDs are not compared with live ones.
Result<std::map<std::string, Entry>> Store::Index() const {
  if (ImageAssets().size() > 100 || VideoAssets().size() > 50)
    return fail("media snip limits exceeded");
  if (auto st = video::Validate(Videos); !st) return fail(st.error());
  for (const auto& [key, v] : Videos) {
    if (!v->Poster.empty() && !Media.contains(v->Poster)) return fail("unknown video poster photo");
  }
  if (auto st = photo::Validate(Media); !st) return fail(st.error());
  std::map<std::string, Entry> index;
  if (Shared.Snips) {
    if (auto st = index_entries(*Shared.Snips, index); !st) return fail(st.error());
  }
  for (const auto& [route, page] : Pages) {
    // Shared content is not stored under the empty route, so every page route must be non-empty
    // and begin with '/'.
    if (route.empty() || route.front() != '/' || !page)
      return failf("invalid snip page {}", quote(route));
    if (page->Snips) {
      if (auto st = index_entries(*page->Snips, index); !st) return fail(st.error());
    }
    if (auto st = ValidateMultisnips(page->Multis); !st) return fail(wrap(st.error(), route));
  }
  // Checked after the page loop, so a page error is reported first.
  if (!Shared.Multis.empty()) return fail("multisnips belong to a page, not shared content");
  for (const auto& [id, e] : Archive) {
    if (auto st = validateEntry(e); !st) return fail(st.error());
    if (!valid_snip_id(id)) return failf("invalid archived snip ID {}", quote(id));
  }
  return index;
}

}  // namespace plim::snips
