// The multisnips of a page route: their definitions from the templates, the ones the page
// actually shows, and the loops a load prepares for rendering.
#include "base/text.h"
#include "site/multisnip_render.h"
#include "site/multisnips.h"
#include "site/project.h"
#include "site/regions.h"
#include "site/render.h"

namespace plim::site {

Result<std::map<std::string, MultiDefinition>> MultisnipDefinitions(const Project& p,
                                                                    std::string_view route) {
  std::map<std::string, MultiDefinition> out;
  for (const auto& [path, text] : p.files) {
    if (!has_suffix(path, ".html") || snipScope(path) != route) continue;
    auto blocks = multisnipBlocks(path, text);
    if (!blocks) return fail(blocks.error());
    for (const tmpl::MultiBlock& b : *blocks) {
      auto def = definition(std::string_view(text).substr(b.body_start, b.body_end - b.body_start));
      if (!def) return fail(wrap(def.error(), path));
      out[b.name] = std::move(*def);
    }
  }
  return out;
}

Result<std::map<std::string, MultiDefinition>> VisibleMultisnips(const Project& p,
                                                                 std::string_view route) {
  auto page = p.Pages.find(std::string(route));
  if (page == p.Pages.end()) return fail("unknown page");
  auto html = renderPage(p, page->second, route, nullptr, false, true);
  if (!html) return fail(html.error());
  auto defs = MultisnipDefinitions(p, route);
  if (!defs) return fail(defs.error());
  std::erase_if(*defs, [&](const auto& d) {
    return html->find("<!--multisnip-start:" + d.first + "-->") == std::string::npos;
  });
  return defs;
}

Status prepareMultisnips(Project& p) {
  p.multisnips.clear();
  for (const auto& [route, page] : p.Pages) {
    auto defs = MultisnipDefinitions(p, route);
    if (!defs) return fail(defs.error());
    if (defs->empty()) continue;
    const snips::Page* content = nullptr;
    if (p.Content) {
      if (auto it = p.Content->Pages.find(route); it != p.Content->Pages.end() && it->second)
        content = &*it->second;
    }
    auto& loops = p.multisnips[route];
    for (auto& [name, def] : *defs) {
      const std::vector<snips::MultiItem>* items = nullptr;
      if (content != nullptr) {
        if (auto it = content->Multis.find(name); it != content->Multis.end() && it->second)
          items = &*it->second;
      }
      loops.emplace(name, make_loop(route, name, std::move(def), items));
    }
  }
  add_multisnip_functions(p);
  return {};
}

}  // namespace plim::site
