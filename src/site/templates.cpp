/*
 * Compiles the site's templates against the loaded Project. SiteEnv answers the compiler's
 * questions from the Project's fields and writes icon results back into p.icons and
 * p.missing_icons, so it needs a mutable Project. collect_layouts removes layout paths from
 * p.partials, so it must run before templates are compiled; otherwise a layout would resolve as a
 * partial. compile_alone checks one file without a layout. build_template produces a page's final
 * template, wrapping pages in their layout.
 */
#include "site/load_steps.h"

#include "base/text.h"
#include "fsafe/root.h"
#include "icons/cache.h"
#include "icons/compile.h"
#include "icons/name.h"
#include "site/error_kind.h"
#include "site/multisnips.h"
#include "sitescan/file_error.h"
#include "sitescan/media_bindings.h"
#include "sitescan/multisnips.h"
#include "sitescan/routes.h"
#include "sitescan/settings.h"

namespace plim::site {

std::optional<tmpl::PartialSource> SiteEnv::partial(std::string_view path) {
  auto it = p_.partials.find(std::string(path));
  if (it == p_.partials.end()) return std::nullopt;
  auto settings = sitescan::page_settings(path, it->second);
  // When a partial's settings fail to parse, its body starts at offset 0 instead of the lookup
  // failing.
  return tmpl::PartialSource{it->second, settings ? settings->body_offset : 0};
}

bool SiteEnv::is_layout(std::string_view path) { return p_.layouts.contains(std::string(path)); }

bool SiteEnv::is_rich_snip(std::string_view id) {
  auto it = p_.content_index.find(std::string(id));
  // An entry counts as a rich snip only when its Type is empty; unknown IDs are false.
  return it != p_.content_index.end() && it->second.Type.empty();
}

const boost::json::value* SiteEnv::legacy_data(std::string_view name) {
  auto it = p_.legacy_data.find(name);
  // Returns a pointer into p.legacy_data, valid only while that object is unchanged.
  return it == p_.legacy_data.end() ? nullptr : &it->value();
}

Result<std::vector<tmpl::MediaBinding>> SiteEnv::media_bindings(std::string_view file,
                                                                std::string_view text) {
  return sitescan::scan_media_bindings(file, text);
}

std::optional<std::string> SiteEnv::entry_type(std::string_view id) {
  auto it = p_.content_index.find(std::string(id));
  if (it == p_.content_index.end()) return std::nullopt;
  // Rich snips give an empty string; nullopt means only that the ID is unknown.
  return it->second.Type;
}

Result<std::vector<tmpl::MultiBlock>> SiteEnv::multisnip_blocks(std::string_view file,
                                                                std::string_view text) {
  return sitescan::multisnip_blocks(file, text);
}

Status SiteEnv::multisnip_definition(std::string_view card) {
  auto def = sitescan::card_definition(card);
  if (!def) return fail(def.error());
  // Only the definition's validity matters here; the parsed definition is dropped.
  return {};
}

Result<tmpl::IconResult> SiteEnv::icon(std::string_view directive) {
  return icons::compile_icon(directive, [this](std::string_view name) { return icon_body(name); });
}

void SiteEnv::icon_missing(std::string_view name, std::string message) {
  p_.missing_icons.emplace(std::string(name), std::move(message));
}

Result<std::string> SiteEnv::icon_body(std::string_view name) {
  std::string key(name);
  if (auto it = p_.icons.find(key); it != p_.icons.end()) return it->second;
  // A name already recorded as missing fails at once, without reading the disk again.
  if (p_.missing_icons.contains(key)) return fail(icons::missing_icon_error(name));
  auto root = fsafe::Root::open(p_.root);
  if (!root) return fail(root.error());
  auto body = icons::read_cached_icon(*root, name);
  // Only successful reads are cached; a failed read is returned uncached.
  if (body) p_.icons.emplace(std::move(key), *body);
  return body;
}

Status collect_layouts(Project& p) {
  // main.layout.html is always in the set, even when the site has no such file.
  p.layouts = {"main.layout.html"};
  for (const auto& [path, text] : p.files) {
    if (has_suffix(path, ".layout.html")) p.layouts.insert(path);
  }
  std::map<std::string, std::string> selected;  // file -> layout it selects
  for (const auto& [path, text] : p.files) {
    auto settings = sitescan::page_settings(path, text);
    if (!settings) return fail(sitescan::in_file(settings.error(), path));
    if (settings->layout.empty()) continue;
    // _500.html fails as soon as it selects any layout.
    if (path == "_500.html") return fail("_500.html must remain standalone");
    // The selected layout must be one of the site's files. For example, about.html selecting
    // wide.layout.html fails when that file is absent.
    if (!p.files.contains(settings->layout))
      return fail(kind_error(ErrorKind::kLayout,
                             fmt::format("{}: missing layout {}", path, quote(settings->layout))));
    p.layouts.insert(settings->layout);
    selected[path] = settings->layout;
  }
  // Layouts are erased from the partials only after every selection is known, so a file chosen as
  // a layout by any page is never served as a partial.
  for (const auto& layout : p.layouts) p.partials.erase(layout);
  for (const auto& [path, layout] : selected) {
    // This runs as a second pass because a file may become a layout only through a selection made
    // by a file visited later in the first loop.
    if (p.layouts.contains(path))
      return fail(kind_error(ErrorKind::kLayout, path + ": layouts cannot select another layout"));
    if (sitescan::is_partial_path(path))
      return fail(kind_error(ErrorKind::kLayout, path + ": partials cannot select a layout"));
  }
  return {};
}

Status compile_alone(Project& p, const std::string& path) {
  SiteEnv env(p);
  const std::string& text = p.files.at(path);
  auto settings = sitescan::page_settings(path, text);
  if (!settings) return fail(sitescan::in_file(settings.error(), path));
  auto tree = tmpl::compile(env, {path, text, settings->body_offset});
  if (!tree) return fail(tree.error());
  return {};
}

Result<std::shared_ptr<const tmpl::Template>> build_template(Project& p, const std::string& path,
                                                             bool is_page) {
  SiteEnv env(p);
  const std::string& text = p.files.at(path);
  auto settings = sitescan::page_settings(path, text);
  if (!settings) return fail(sitescan::in_file(settings.error(), path));
  auto body = tmpl::compile(env, {path, text, settings->body_offset});
  if (!body) return fail(body.error());
  // A page that selects no layout is wrapped in main.layout.html.
  std::string layout = settings->layout.empty() ? "main.layout.html" : settings->layout;
  std::map<std::string, tmpl::Tree> trees;
  std::string entry = "body";
  // Non-pages, and pages whose layout file does not exist, get a template with "body" as the only
  // tree. The layout is compiled with body offset 0, so its whole text is used.
  if (is_page && p.files.contains(layout)) {
    auto lt = tmpl::compile(env, {layout, p.files.at(layout), 0});
    if (!lt) return fail(lt.error());
    trees.emplace("layout", std::move(*lt));
    entry = "layout";
  }
  trees.emplace("body", std::move(*body));
  auto built = tmpl::Template::build(std::move(trees), entry, tmpl::Mode::Html);
  // Build errors are prefixed with the page's path.
  if (!built) return fail(sitescan::in_file(built.error(), path));
  return std::make_shared<const tmpl::Template>(std::move(*built));
}

}  // namespace plim::site
