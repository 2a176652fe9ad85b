/*
 * Answers questions about a loaded project's snips in two ways. snip_references and
 * check_extracted_snips scan each template source with the sitescan scanners, passing legacy_names
 * so that legacy data names are told apart from snip IDs. editable_regions and editable_media
 * render a page in owner preview, parse the HTML, and walk the tree. They rely on the
 * snip-start/snip-end comments and the data-snip-media attributes that rendering emits.
 * editing_version serialises content, files, app values, legacy data, root and theme into one
 * string and hashes it.
 */
#include "site/snip_queries.h"

#include <boost/json/serialize.hpp>

#include "base/encoding.h"
#include "html/parse.h"
#include "jsonx/raw.h"
#include "site/multisnips.h"
#include "site/render.h"
#include "sitescan/file_error.h"
#include "sitescan/markup.h"
#include "sitescan/media_bindings.h"
#include "sitescan/multisnips.h"
#include "sitescan/regions.h"
#include "snips/store.h"

namespace plim::site {
namespace {

// The HTML white-space set is space, tab, LF, FF and CR. An empty string counts as
// white-space-only.
bool html_space_only(std::string_view s) {
  return s.find_first_not_of(" \t\n\f\r") == std::string_view::npos;
}

// The ID of a "snip-start:ID" / "snip-end:ID" comment, or "".
std::string marker_id(const html::Node& n, std::string_view prefix) {
  // The text after the prefix must also pass valid_snip_id; otherwise the node counts as no
  // marker.
  if (n.kind != html::NodeKind::comment || !n.data.starts_with(prefix)) return "";
  std::string id = n.data.substr(prefix.size());
  return snips::valid_snip_id(id) ? id : "";
}

// The first or last child that is not white-space-only text.
html::NodeId edge_child(const html::Tree& t, html::NodeId id, bool first) {
  html::NodeId c = first ? t[id].first_child : t[id].last_child;
  // Skips only white-space text. Any other node, including a comment or an element, stops the
  // search.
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
        // Once a match is found, returning false stops the walk from descending further. The
        // element `id` itself is checked too, so an <img> passed in directly counts as uneditable.
        if (found) return false;
        found = t[n].kind == html::NodeKind::element &&
                sitescan::markup::one_of(
                    t[n].name, {"img", "video", "form", "input", "button", "iframe", "table"});
        return !found;
      },
      [](html::NodeId) {});
  return found;
}

}  // namespace

std::set<std::string> legacy_names(const Project& p) {
  std::set<std::string> out;
  for (const auto& kv : p.legacy_data) {
    std::string name(kv.key());
    // Names that also appear in p.rich are rich snips, so they are left out.
    if (!p.rich.contains(name)) out.insert(std::move(name));
  }
  return out;
}

void place(std::map<std::string, std::string>& placement, const std::string& id,
           const std::string& scope) {
  // Example: placing "x" under "/a" gives "/a". Placing it again under "/a" keeps "/a". Placing it
  // under "/b" gives "", and it stays "" because later scopes no longer match.
  auto [it, inserted] = placement.emplace(id, scope);
  if (!inserted && it->second != scope) it->second = "";
}

Result<std::map<std::string, std::string>> snip_references(const Project& p) {
  std::set<std::string> legacy = legacy_names(p);
  std::map<std::string, std::string> placement;
  for (const auto& [path, text] : p.files) {
    auto scan = sitescan::scan_regions(path, text, legacy);
    // The first file whose scan fails ends the query, with the error wrapped in that file's path.
    if (!scan) return fail(sitescan::in_file(scan.error(), path));
    std::string scope = sitescan::snip_scope(path);
    for (const std::string& id : scan->referenced) place(placement, id, scope);
  }
  return placement;
}

Status check_extracted_snips(const Project& p) {
  std::set<std::string> legacy = legacy_names(p);
  for (const auto& [path, text] : p.files) {
    // For each file the checks run in order: pending multisnips, then snip regions, then author
    // media bindings. The first file that fails any check returns, and these errors are not
    // wrapped with the path.
    auto multis = sitescan::author_multisnips(path, text);
    if (!multis) return fail(multis.error());
    if (!multis->empty())
      return failf("{}: run plim dev to extract multisnips before deploying", path);
    auto scan = sitescan::scan_regions(path, text, legacy);
    if (!scan) return fail(scan.error());
    if (!scan->regions.empty()) {
      return failf(
          "{}: snip attribute needs extraction. Run plim dev, then commit the generated files "
          "before deploying.",
          path);
    }
    auto bindings = sitescan::scan_media_bindings(path, text);
    if (!bindings) return fail(bindings.error());
    for (const tmpl::MediaBinding& b : *bindings) {
      if (b.author) return failf("{}: run plim dev to extract media snips before deploying", path);
    }
  }
  return {};
}

Result<std::map<std::string, bool>> editable_regions(const Project& p, std::string_view route) {
  auto out = render_owner_preview(p, route);
  if (!out) return fail(out.error());
  auto tree = html::parse_document(*out);
  if (!tree) return fail(tree.error());
  const html::Tree& t = *tree;
  std::map<std::string, bool> editable;
  // An excluding element raises the depth before the check below, so the element itself is skipped
  // as well as everything inside it. The post callback lowers the depth for the same names, which
  // keeps the count balanced.
  int excluded = 0;  // depth of excluding elements around the current node
  html::walk(
      t, t.root(),
      [&](html::NodeId id) {
        const html::Node& n = t[id];
        if (n.kind != html::NodeKind::element) return true;
        if (sitescan::markup::one_of(n.name,
                                     {"nav", "button", "a", "form", "script", "style", "head"}))
          ++excluded;
        // html and body never count, so a snip that fills the whole body is not editable through
        // them.
        if (excluded > 0 || n.name == "html" || n.name == "body") return true;
        html::NodeId first = edge_child(t, id, true), last = edge_child(t, id, false);
        // An element with no children, or only white-space text, cannot hold markers.
        if (first == html::kNoNode || last == html::kNoNode) return true;
        std::string start = marker_id(t[first], "snip-start:");
        // The element counts only when its first and last non-space children are the start and end
        // markers of the same valid ID, and nothing inside it is uneditable.
        if (start.empty() || marker_id(t[last], "snip-end:") != start || holds_uneditable(t, id))
          return true;
        bool block = sitescan::markup::one_of(
            n.name, {"div", "section", "article", "main", "aside", "header", "footer"});
        // When an ID appears more than once, it accepts block content only if every element
        // holding it is a block element. For example, a div and then a p give false.
        auto [it, inserted] = editable.emplace(start, block);
        if (!inserted) it->second = it->second && block;
        return true;
      },
      [&](html::NodeId id) {
        const html::Node& n = t[id];
        if (n.kind == html::NodeKind::element &&
            sitescan::markup::one_of(n.name,
                                     {"nav", "button", "a", "form", "script", "style", "head"})) {
          --excluded;
        }
      });
  return editable;
}

std::string editing_version(const Project& p) {
  // A missing content store, or one whose bytes fail to compact, is written as null.
  std::string content = "null";
  if (p.content) {
    if (auto c = jsonx::compact(p.content->Bytes())) content = std::move(*c);
  }
  std::string out = "{\"Content\":" + content + ",\"Files\":{";
  bool first = true;
  for (const auto& [path, text] : p.files) {
    if (!first) out += ',';
    first = false;
    out += jsonx::quote_string(path) + ":" + jsonx::quote_string(text);
  }
  out += "},\"App\":" + boost::json::serialize(p.app) +
         ",\"Data\":" + boost::json::serialize(p.legacy_data) +
         ",\"Root\":" + jsonx::quote_string(p.root) + ",\"Theme\":";
  auto theme = p.asset_data.find("/css/theme.css");
  out += theme == p.asset_data.end() ? "null" : jsonx::quote_string(theme->second);
  out += "}";
  // Any change to content, files, app values, legacy data, root or theme changes the hash, so
  // callers can compare versions by string equality.
  return sha256_hex(out);
}

Result<std::map<std::string, std::string>> editable_media(const Project& p,
                                                          std::string_view route) {
  auto out = render_owner_preview(p, route);
  if (!out) return fail(out.error());
  auto tree = html::parse_document(*out);
  if (!tree) return fail(tree.error());
  const html::Tree& t = *tree;
  std::map<std::string, std::string> media;
  html::walk(
      t, t.root(),
      [&](html::NodeId id) {
        const html::Node& n = t[id];
        if (n.kind != html::NodeKind::element) return true;
        // An element with an inert attribute, whatever its value, is skipped together with its
        // whole subtree, like the listed elements.
        if (n.attr("inert") || sitescan::markup::one_of(n.name, {"script", "style", "head",
                                                                 "template", "button", "form"})) {
          return false;  // excluded with everything inside it
        }
        if (n.name == "img" || n.name == "video") {
          // When several elements share an ID, the last one walked decides whether it is "image"
          // or "video".
          if (const std::string* v = n.attr("data-snip-media"))
            media[*v] = n.name == "video" ? "video" : "image";
        }
        return true;
      },
      [](html::NodeId) {});
  return media;
}

}  // namespace plim::site
