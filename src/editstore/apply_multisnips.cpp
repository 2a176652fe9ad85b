// Applying the collections of a page save: whole new item lists, then single field changes,
// then the checks of the result.
#include <set>

#include "base/text.h"
#include "editstore/apply.h"
#include "snips/sanitize.h"

namespace plim::editstore {
namespace {

using snips::MultiItem;
using snips::Multisnips;

// The stored item with this ID in a list, or nullptr.
MultiItem* find_item(std::optional<std::vector<MultiItem>>& list, const std::string& id) {
  if (!list) return nullptr;
  for (MultiItem& item : *list) {
    if (item.ID == id) return &item;
  }
  return nullptr;
}

// Replaces each requested list whole, carrying over the stored fields the page does not show.
Status replace_lists(const Multisnips& requested, const Definitions& visible, Multisnips& working) {
  for (const auto& [name, items] : requested) {
    auto def = visible.find(name);
    if (def == visible.end()) return fail("unknown multisnip on this page");
    std::optional<std::vector<MultiItem>> list = items;
    if (auto current = working.find(name); current != working.end() && list) {
      for (MultiItem& item : *list) {
        const MultiItem* stored = find_item(current->second, item.ID);
        if (stored == nullptr) continue;
        for (const auto& [field, value] : stored->Fields) {
          if (!def->second.fields.contains(field)) item.Fields.emplace(field, value);
        }
      }
    }
    working[name] = std::move(list);
  }
  return {};
}

// The changes "name/item/field" set one field of one item.
Status apply_field_changes(const std::vector<ContentEdit>& changes, const Definitions& visible,
                           Multisnips& working) {
  std::set<std::string> seen;
  for (const ContentEdit& change : changes) {
    if (change.id.find('/') == std::string::npos) continue;
    std::vector<std::string_view> parts = split(change.id, '/');
    if (parts.size() != 3 || !seen.insert(change.id).second)
      return fail("invalid multisnip field change");
    std::string name(parts[0]), id(parts[1]), field(parts[2]);
    auto def = visible.find(name);
    if (def == visible.end()) return fail("unknown multisnip");
    if (!def->second.fields.contains(field)) return fail("unknown multisnip field");
    auto list = working.find(name);
    MultiItem* item = list == working.end() ? nullptr : find_item(list->second, id);
    if (item == nullptr) return fail("unknown multisnip item");
    item->Fields[field] = change.content;
  }
  return {};
}

// Cleans every text field of the shown collections and checks their photo selections.
Status clean_shown(const Definitions& visible, const photo::PhotoLibrary& photos,
                   Multisnips& working) {
  for (const auto& [name, def] : visible) {
    auto list = working.find(name);
    if (list == working.end() || !list->second) continue;
    for (MultiItem& item : *list->second) {
      for (auto& [field, value] : item.Fields) {
        auto kind = def.fields.find(field);
        if (kind == def.fields.end()) continue;
        if (def.photos.contains(field)) {
          if (!value.empty() && !photos.contains(value)) return fail("unknown photo selection");
          continue;
        }
        auto clean = snips::CleanField(value, kind->second);
        if (!clean) return fail(clean.error());
        value = std::move(*clean);
      }
    }
  }
  return {};
}

// Every requested item carries exactly the fields its collection defines.
Status check_requested_fields(const Multisnips& requested, const Definitions& visible) {
  for (const auto& [name, items] : requested) {
    const site::MultiDefinition& def = visible.at(name);
    for (const MultiItem& item : *items) {
      if (item.Fields.size() != def.fields.size())
        return fail("multisnip fields changed; reload before editing");
      for (const auto& [field, value] : item.Fields) {
        if (!def.fields.contains(field)) return fail("unknown multisnip field");
      }
    }
  }
  return {};
}

bool has_field_changes(const std::optional<std::vector<ContentEdit>>& changes) {
  if (!changes) return false;
  for (const ContentEdit& c : *changes) {
    if (c.id.find('/') != std::string::npos) return true;
  }
  return false;
}

}  // namespace

Status apply_multisnips(const PageEdit& edit, VisibleCollections& visible, snips::Store& content) {
  snips::Page& target = content.page(edit.route);
  // Nothing requested and nothing stored: the result would be the same empty map, and finding
  // the visible collections costs a render of the page.
  if (edit.multisnips.empty() && !has_field_changes(edit.changes) && target.Multis.empty())
    return {};
  auto shown = visible.get();
  if (!shown) return fail(shown.error());
  const Definitions& defs = **shown;
  if (auto st = snips::ValidateMultisnips(edit.multisnips); !st) return st;
  Multisnips working = snips::CloneMultisnips(target.Multis);
  if (auto st = replace_lists(snips::CloneMultisnips(edit.multisnips), defs, working); !st)
    return st;
  if (edit.changes) {
    if (auto st = apply_field_changes(*edit.changes, defs, working); !st) return st;
  }
  if (auto st = snips::ValidateMultisnips(working); !st) return st;
  if (auto st = clean_shown(defs, content.Media, working); !st) return st;
  if (auto st = check_requested_fields(edit.multisnips, defs); !st) return st;
  target.Multis = std::move(working);
  return {};
}

Result<const Definitions*> VisibleCollections::get() {
  if (!found_) found_ = site::visible_multisnips(project_, route_);
  if (!*found_) return fail(found_->error());
  return &**found_;
}

}  // namespace plim::editstore
