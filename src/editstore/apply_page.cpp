// Applying the regions and details of a page save.
#include <set>

#include "base/text.h"

#include "editstore/apply.h"
#include "site/snip_queries.h"
#include "snips/sanitize.h"

namespace plim::editstore {
namespace {

using Regions = std::map<std::string, bool>;  // snip ID -> accepts block content

// Whether any region that accepts blocks on the route may also show on another page: only a
// snip placed outside the route's own page templates (a shared snip) can.
Result<bool> shown_elsewhere(const site::Project& project, const std::string& route,
                             const Regions& regions, const std::vector<ContentEdit>& changes) {
  // Filled lazily, only when a change reaches a block region, because snip_references scans the
  // whole project.
  std::optional<std::map<std::string, std::string>> placement;
  for (const ContentEdit& change : changes) {
    auto region = regions.find(change.id);
    // Changes for unknown or inline-only regions are skipped here; apply_page refuses the unknown
    // ones later.
    if (region == regions.end() || !region->second) continue;
    if (!placement) {
      auto refs = site::snip_references(project);
      if (!refs) return fail(refs.error());
      placement = std::move(*refs);
    }
    auto scope = placement->find(change.id);
    // A block region with no recorded placement, or one placed for another route, counts as shown
    // elsewhere, and the first such region settles the answer.
    if (scope == placement->end() || scope->second != route) return true;
  }
  return false;
}

// The editable regions of the route, where a region that is inline-only on any other page is
// inline-only here too.
Result<Regions> page_regions(const site::Project& project, const std::string& route,
                             const std::vector<ContentEdit>& changes) {
  auto regions = site::editable_regions(project, route);
  if (!regions) return fail(regions.error());
  auto elsewhere = shown_elsewhere(project, route, *regions, changes);
  if (!elsewhere) return fail(elsewhere.error());
  // When no changed block region can appear elsewhere, the route's own regions are returned as
  // they are, and the scan of every other route is skipped.
  if (!*elsewhere) return regions;
  for (const std::string& other : project.routes()) {
    if (other == route) continue;
    auto theirs = site::editable_regions(project, other);
    if (!theirs) return fail(theirs.error());
    // Regions are only ever narrowed, never widened. Example: "intro" accepts blocks here but is
    // inline-only on "/about", so it becomes inline-only here.
    for (const auto& [id, block] : *theirs) {
      auto mine = regions->find(id);
      if (mine != regions->end() && !block) mine->second = false;
    }
  }
  return regions;
}

}  // namespace

Status apply_page(const site::Project& project, const PageEdit& edit, VisibleCollections& visible,
                  snips::Store& content) {
  // A missing change list is treated as an empty one, with a reference that stays valid.
  static const std::vector<ContentEdit> kNoChanges;
  const std::vector<ContentEdit>& changes = edit.changes ? *edit.changes : kNoChanges;
  // Title and description are measured in code points, not bytes.
  if (code_points(edit.title) > kMaxTitleChars ||
      code_points(edit.description) > kMaxDescriptionChars || changes.size() > kMaxPageChanges)
    return fail("page exceeds editing limits");
  // The collections take the changes whose IDs contain '/'; only the other changes are treated as
  // regions below.
  if (auto st = apply_multisnips(edit, visible, content); !st) return st;

  std::vector<ContentEdit> region_changes;
  for (const ContentEdit& change : changes) {
    if (change.id.find('/') == std::string::npos) region_changes.push_back(change);
  }
  auto regions = page_regions(project, edit.route, region_changes);
  if (!regions) return fail(regions.error());
  std::set<std::string> seen;
  for (const ContentEdit& change : region_changes) {
    auto region = regions->find(change.id);
    if (region == regions->end() || !seen.insert(change.id).second)
      return fail("unknown, hidden or duplicate editable region");
    // The snip must be in the project's content index and also present in the content, shared
    // first.
    const snips::Entry* stored =
        project.content_index.contains(change.id) ? find_entry(content, change.id) : nullptr;
    if (stored == nullptr) return fail("unknown content");
    auto clean = snips::Sanitize(change.content);
    if (!clean) return fail(clean.error());
    // The inline-only test runs on the sanitised markup, not on the submitted text.
    if (!region->second && !snips::inline_only(*clean))
      return fail("this region accepts inline formatting only");
    snips::Entry entry = *stored;
    entry.Content = std::move(*clean);
    store_back(content, change.id, entry);
  }
  // Title and description are written only after every region has passed.
  snips::Page& page = content.page(edit.route);
  page.Title = edit.title;
  page.Description = edit.description;
  return {};
}

const snips::Entry* find_entry(const snips::Store& content, const std::string& id) {
  if (content.Shared.Snips) {
    if (auto it = content.Shared.Snips->find(id); it != content.Shared.Snips->end())
      return &it->second;
  }
  // Pages are searched in route order, and the first page holding the ID wins.
  for (const auto& [route, page] : content.Pages) {
    if (!page || !page->Snips) continue;
    if (auto it = page->Snips->find(id); it != page->Snips->end()) return &it->second;
  }
  return nullptr;
}

void store_back(snips::Store& content, const std::string& id, const snips::Entry& entry) {
  // A shared entry is the only one updated; page copies are updated only when the shared snips
  // lack the ID.
  if (content.Shared.Snips) {
    if (auto it = content.Shared.Snips->find(id); it != content.Shared.Snips->end()) {
      it->second = entry;
      return;
    }
  }
  for (auto& [route, page] : content.Pages) {
    if (!page || !page->Snips) continue;
    if (auto it = page->Snips->find(id); it != page->Snips->end()) it->second = entry;
  }
}

size_t code_points(std::string_view text) {
  size_t n = 0;
  // Each step advances by the length of the decoded sequence and counts one. Example: "aé" is 1 +
  // 2 bytes, giving 2.
  for (size_t i = 0; i < text.size(); ++n) i += decode_utf8(text, i).second;
  return n;
}

}  // namespace plim::editstore
