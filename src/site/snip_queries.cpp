#include "site/snip_queries.h"

#include <boost/json/serialize.hpp>

#include "base/encoding.h"
#include "html/parse.h"
#include "jsonx/raw.h"
#include "site/markup.h"
#include "site/media_snips.h"
#include "site/multisnips.h"
#include "site/regions.h"
#include "site/render.h"
#include "snips/store.h"

namespace plim::site {
namespace {

bool html_space_only(std::string_view s) {
  return s.find_first_not_of(" \t\n\f\r") == std::string_view::npos;
}

// The ID of a "snip-start:ID" / "snip-end:ID" comment, or "".
std::string marker_id(const html::Node& n, std::string_view prefix) {
  if (n.kind != html::NodeKind::comment || !n.data.starts_with(prefix)) return "";
  std::string id = n.data.substr(prefix.size());
  return snips::valid_snip_id(id) ? id : "";
}

// The first or last child that is not white-space-only text.
html::NodeId edge_child(const html::Tree& t, html::NodeId id, bool first) {
  html::NodeId c = first ? t[id].first_child : t[id].last_child;
  while (c != html::kNoNode && t[c].kind == html::NodeKind::text && html_space_only(t[c].data)) {
    c = first ? t[c].next_sibling : t[c].prev_sibling;
  }
  return c;
}

// Whether the element or anything inside it is an element that keeps a snip from being
// edited in place.
bool holds_uneditable(const html::Tree& t, html::NodeId id) {
  bool found = false;
  html::walk(
      t, id,
      [&](html::NodeId n) {
        if (found) return false;
        found = t[n].kind == html::NodeKind::element &&
                markup::one_of(t[n].name,
                               {"img", "video", "form", "input", "button", "iframe", "table"});
        return !found;
      },
      [](html::NodeId) {});
  return found;
}

}  // namespace

std::set<std::string> legacyNames(const Project& p) {
  std::set<std::string> out;
  for (const auto& kv : p.Snips) {
    std::string name(kv.key());
    if (!p.rich.contains(name)) out.insert(std::move(name));
  }
  return out;
}

void place(std::map<std::string, std::string>& placement, const std::string& id,
           const std::string& scope) {
  auto [it, inserted] = placement.emplace(id, scope);
  if (!inserted && it->second != scope) it->second = "";
}

Result<std::map<std::string, std::string>> SnipReferences(const Project& p) {
  std::set<std::string> legacy = legacyNames(p);
  std::map<std::string, std::string> placement;
  for (const auto& [path, text] : p.files) {
    auto scan = scanRegions(path, text, legacy);
    if (!scan) return fail(wrap(scan.error(), path));
    std::string scope = snipScope(path);
    for (const std::string& id : scan->referenced) place(placement, id, scope);
  }
  return placement;
}

Status CheckExtractedSnips(const Project& p) {
  std::set<std::string> legacy = legacyNames(p);
  for (const auto& [path, text] : p.files) {
    auto multis = authorMultisnips(path, text);
    if (!multis) return fail(multis.error());
    if (!multis->empty())
      return failf("{}: run plim dev to extract multisnips before deploying", path);
    auto scan = scanRegions(path, text, legacy);
    if (!scan) return fail(scan.error());
    if (!scan->regions.empty()) {
      return failf(
          "{}: snip attribute needs extraction. Run plim dev, then commit the generated files "
          "before deploying.",
          path);
    }
    auto bindings = scanMediaBindings(path, text);
    if (!bindings) return fail(bindings.error());
    for (const tmpl::MediaBinding& b : *bindings) {
      if (b.author) return failf("{}: run plim dev to extract media snips before deploying", path);
    }
  }
  return {};
}

Result<std::map<std::string, bool>> EditableRegions(const Project& p, std::string_view route) {
  auto out = renderOwnerPreview(p, route);
  if (!out) return fail(out.error());
  auto tree = html::parse_document(*out);
  if (!tree) return fail(tree.error());
  const html::Tree& t = *tree;
  std::map<std::string, bool> editable;
  int excluded = 0;  // depth of excluding elements around the current node
  html::walk(
      t, t.root(),
      [&](html::NodeId id) {
        const html::Node& n = t[id];
        if (n.kind != html::NodeKind::element) return true;
        if (markup::one_of(n.name, {"nav", "button", "a", "form", "script", "style", "head"}))
          ++excluded;
        if (excluded > 0 || n.name == "html" || n.name == "body") return true;
        html::NodeId first = edge_child(t, id, true), last = edge_child(t, id, false);
        if (first == html::kNoNode || last == html::kNoNode) return true;
        std::string start = marker_id(t[first], "snip-start:");
        if (start.empty() || marker_id(t[last], "snip-end:") != start || holds_uneditable(t, id))
          return true;
        bool block = markup::one_of(
            n.name, {"div", "section", "article", "main", "aside", "header", "footer"});
        auto [it, inserted] = editable.emplace(start, block);
        if (!inserted) it->second = it->second && block;
        return true;
      },
      [&](html::NodeId id) {
        const html::Node& n = t[id];
        if (n.kind == html::NodeKind::element &&
            markup::one_of(n.name, {"nav", "button", "a", "form", "script", "style", "head"})) {
          --excluded;
        }
      });
  return editable;
}

std::string EditingVersion(const Project& p) {
  std::string content = "null";
  if (p.Content) {
    if (auto c = jsonx::compact(p.Content->Bytes())) content = std::move(*c);
  }
  std::string out = "{\"Content\":" + content + ",\"Files\":{";
  bool first = true;
  for (const auto& [path, text] : p.files) {
    if (!first) out += ',';
    first = false;
    out += jsonx::quote_string(path) + ":" + jsonx::quote_string(text);
  }
  out += "},\"App\":" + boost::json::serialize(p.App) +
         ",\"Data\":" + boost::json::serialize(p.Snips) +
         ",\"Root\":" + jsonx::quote_string(p.Root) + ",\"Theme\":";
  auto theme = p.AssetData.find("/css/theme.css");
  out += theme == p.AssetData.end() ? "null" : jsonx::quote_string(theme->second);
  out += "}";
  return sha256_hex(out);
}

}  // namespace plim::site
