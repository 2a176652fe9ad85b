// The multisnips of a page route: their definitions from the templates, the ones the page
// actually shows, and the loops a load prepares for rendering.
#include "base/text.h"
#include "site/load_steps.h"
#include "site/multisnips.h"
#include "site/project.h"
#include "site/render.h"
#include "sitescan/file_error.h"
#include "sitescan/regions.h"

namespace plim::site {
namespace {

using Definitions = std::map<std::string, sitescan::MultiDefinition>;

// Adds the definitions of the generated loops of one template. Errors of the loop scan are
// returned as they are, card errors as "%s: %w" with the path.
Status add_definitions(const std::string& path, std::string_view text, Definitions& out) {
  if (text.find("multisnip") == std::string_view::npos) return {};
  auto blocks = sitescan::multisnip_blocks(path, text);
  if (!blocks) return fail(blocks.error());
  for (const tmpl::MultiBlock& b : *blocks) {
    auto def = sitescan::card_definition(text.substr(b.body_start, b.body_end - b.body_start));
    if (!def) return fail(sitescan::in_file(def.error(), path));
    out[b.name] = std::move(*def);
  }
  return {};
}

const std::vector<snips::MultiItem>* stored_items(const Project& p, const std::string& route,
                                                  const std::string& name) {
  if (!p.content) return nullptr;
  auto page = p.content->Pages.find(route);
  if (page == p.content->Pages.end() || !page->second) return nullptr;
  auto list = page->second->Multis.find(name);
  return list == page->second->Multis.end() || !list->second ? nullptr : &*list->second;
}

}  // namespace

Result<Definitions> multisnip_definitions(const Project& p, std::string_view route) {
  Definitions out;
  for (const auto& [path, text] : p.files) {
    if (!has_suffix(path, ".html") || sitescan::snip_scope(path) != route) continue;
    if (auto st = add_definitions(path, text, out); !st) return fail(st.error());
  }
  return out;
}

Result<Definitions> visible_multisnips(const Project& p, std::string_view route) {
  auto html = render_owner_preview(p, route);
  if (!html) return fail(html.error());
  auto defs = multisnip_definitions(p, route);
  if (!defs) return fail(defs.error());
  std::erase_if(*defs, [&](const auto& d) {
    return html->find("<!--multisnip-start:" + d.first + "-->") == std::string::npos;
  });
  return defs;
}

Status prepare_multisnips(Project& p) {
  // One pass over the templates, grouped by the page route they belong to.
  std::map<std::string, Definitions> by_route;
  for (const auto& [path, text] : p.files) {
    if (!has_suffix(path, ".html")) continue;
    std::string scope = sitescan::snip_scope(path);
    if (!p.pages.contains(scope)) continue;
    if (auto st = add_definitions(path, text, by_route[scope]); !st) return fail(st.error());
  }
  p.multisnips.clear();
  for (auto& [route, defs] : by_route) {
    for (auto& [name, def] : defs) {
      p.multisnips[route].emplace(
          name, make_loop(route, name, std::move(def), stored_items(p, route, name)));
    }
  }
  add_multisnip_functions(p);
  return {};
}

}  // namespace plim::site
