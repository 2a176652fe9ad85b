// Merging two stores by a placement of snip IDs.
#include "snips/store.h"

namespace plim::snips {

// Both stores must pass Index first. On a key clash, incoming media and multisnips replace base
// ones, and incoming page titles and descriptions replace base ones. Every live and archived entry
// of both stores lands in the archive, where later writes win, so incoming live entries take
// precedence. Only IDs named in `placement` become live again, at their given route.
Result<Store> Merge(const Store& base, const Store& incoming,
                    const std::map<std::string, std::string>& placement) {
  auto base_live = base.Index();
  if (!base_live) return fail(base_live.error());
  auto in_live = incoming.Index();
  if (!in_live) return fail(in_live.error());

  Store out = empty_store();
  out.Videos = base.Videos;
  for (const auto& [k, v] : incoming.Videos) out.Videos[k] = v;
  out.Media = base.Media;
  for (const auto& [k, p] : incoming.Media) out.Media[k] = p;

  for (const auto& [id, e] : base.Archive) out.Archive[id] = e;
  for (const auto& [id, e] : *base_live) out.Archive[id] = e;
  for (const auto& [id, e] : incoming.Archive) out.Archive[id] = e;
  for (const auto& [id, e] : *in_live) out.Archive[id] = e;

  for (const auto& [route, page] : base.Pages) {
    Page& p = out.page(route);
    p.Title = page->Title;
    p.Description = page->Description;
    p.Multis = CloneMultisnips(page->Multis);
  }
  for (const auto& [route, page] : incoming.Pages) {
    Page& p = out.page(route);
    p.Title = page->Title;
    p.Description = page->Description;
    for (const auto& [name, items] : page->Multis) p.Multis[name] = items;
  }

  // Content comes from incoming live, then incoming archive, then base live; the base archive is
  // not searched, so such an ID fails. When the ID is live in base, base's label is kept, for
  // example pairing incoming content with base's label.
  for (const auto& [id, route] : placement) {
    const Entry* found = nullptr;
    if (auto it = in_live->find(id); it != in_live->end()) {
      found = &it->second;
    } else if (auto ia = incoming.Archive.find(id); ia != incoming.Archive.end()) {
      found = &ia->second;
    } else if (auto ib = base_live->find(id); ib != base_live->end()) {
      found = &ib->second;
    }
    if (found == nullptr) return failf("missing content for snip {}", id);
    Entry e = *found;
    if (auto ib = base_live->find(id); ib != base_live->end()) e.Label = ib->second.Label;
    (*out.page(route).Snips)[id] = std::move(e);
    out.Archive.erase(id);
  }
  return out;
}

}  // namespace plim::snips
