#include "site/load.h"

#include <filesystem>
#include <tuple>

#include "base/text.h"
#include "fsafe/files.h"
#include "site/content.h"
#include "site/emails.h"
#include "site/fingerprint.h"
#include "site/legacy.h"
#include "site/media.h"
#include "site/multisnips.h"
#include "site/render.h"
#include "site/structure.h"
#include "snips/sanitize.h"
#include "site/templates.h"
#include "site/routes.h"
#include "site/snip_queries.h"
#include "site/videos.h"
#include "site/walk.h"
#include "sitefiles/included.h"

namespace plim::site {
namespace {

// Refuses links and special files anywhere in the included part of the folder.
Status check_folder_entries(const fsafe::Root& root) {
  return walk(root, ".", [](const std::string& path, mode_t type) -> Result<WalkStep> {
    if (!sitefiles::Included(path)) return WalkStep::kSkipDir;
    if (type == S_IFLNK) return failf("symlinks are unsupported: {}", path);
    if (type != S_IFDIR && type != S_IFREG) return failf("unsupported file: {}", path);
    return WalkStep::kContinue;
  });
}

// Reads every .html file under site/ into files, and the partials into Partials.
Status collect_templates(const fsafe::Root& site_root, Project& p) {
  return walk(site_root, ".", [&](const std::string& path, mode_t type) -> Result<WalkStep> {
    if (path != "." && !sitefiles::Included("site/" + path)) return WalkStep::kSkipDir;
    if (type != S_IFREG || !has_suffix(path, ".html")) return WalkStep::kContinue;
    auto text = fsafe::read_file_bounded(site_root, path);
    if (!text) return fail(text.error());
    if (text->find("[[NW") != std::string::npos) return failf("{}: reserved template delimiter [[NW", path);
    if (is_partial_path(path)) p.Partials[path] = *text;
    p.files[path] = std::move(*text);
    return WalkStep::kContinue;
  });
}

// Builds the page and asset routes from one walk of site/.
Status build_routes(const fsafe::Root& site_root, Project& p) {
  std::map<std::string, std::string> owner;  // route -> file that produced it
  return walk(site_root, ".", [&](const std::string& path, mode_t type) -> Result<WalkStep> {
    if (path == ".") return WalkStep::kContinue;
    if (!sitefiles::Included("site/" + path)) return WalkStep::kSkipDir;
    std::string_view base = fsafe::path_base(path);
    if (base.front() == '_' || base.front() == '.') return WalkStep::kSkipDir;
    if (type == S_IFDIR) return path == "admin" ? WalkStep::kSkipDir : WalkStep::kContinue;
    if (has_suffix(path, ".layout.html")) return WalkStep::kContinue;
    bool page = has_suffix(path, ".html");
    std::string route = page ? pageRoute(path) : "/" + path;
    if (!safeURL(route)) return failf("{}: unsupported public URL {}", path, quote(route));
    if (route == "/admin" || has_prefix(route, "/admin/")) return failf("{}: /admin is reserved for the editor", path);
    if (auto it = owner.find(route); it != owner.end()) {
      return failf("route collision at {}: {} and {}", route, it->second, path);
    }
    owner[route] = path;
    if (page) {
      auto t = buildTemplate(p, path, true);
      if (!t) return fail(t.error());
      p.Pages[route] = Page{path, std::move(*t)};
    } else {
      p.Assets[route] = "site/" + path;
    }
    return WalkStep::kContinue;
  });
}

// The error pages: 404 wrapped in the default layout, 500 standalone.
Status build_error_pages(Project& p) {
  for (auto [code, file, is_page] : {std::tuple{404, "_404.html", true}, std::tuple{500, "_500.html", false}}) {
    if (!p.files.contains(file)) continue;
    auto t = buildTemplate(p, file, is_page);
    if (!t) return fail(t.error());
    p.Errors[code] = Page{file, std::move(*t)};
  }
  return {};
}

// Renders every page and error page once, so a loaded site never fails at request time
// for reasons the templates alone decide.
Status trial_render(const Project& p) {
  for (const auto& [route, page] : p.Pages) {
    auto out = renderPage(p, page, route);
    if (!out) return fail(wrap(out.error(), page.file));
  }
  for (const auto& [code, page] : p.Errors) {
    auto out = renderPage(p, page, "/" + std::to_string(code));
    if (!out) return fail(out.error());
  }
  return {};
}

Status read_assets(const fsafe::Root& root, Project& p) {
  for (const auto& [route, file] : p.Assets) {
    auto bytes = fsafe::read_file_bounded(root, file);
    if (!bytes) return fail(bytes.error());
    p.AssetData[route] = std::move(*bytes);
  }
  return {};
}

}  // namespace

std::vector<std::string> Project::Routes() const {
  std::vector<std::string> out;
  out.reserve(Pages.size());
  for (const auto& [route, page] : Pages) out.push_back(route);
  return out;
}

std::string Project::SiteName() const {
  auto it = App.find("site_name");
  return it != App.end() && it->value().is_string() ? std::string(it->value().as_string()) : std::string();
}

Result<std::shared_ptr<const Project>> Load(const std::string& folder, const LoadOptions& opts) {
  std::error_code ec;
  std::string abs = std::filesystem::absolute(folder, ec).lexically_normal().string();
  if (ec) return fail(Error::from_errno(ec.value(), "absolute path of " + folder));
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
  auto root = fsafe::Root::open(abs);
  if (!root) return fail(root.error());

  auto p = std::make_shared<Project>();
  p->Root = abs;
  p->MediaRoot = opts.media_root.empty() ? abs + "/plim/media" : opts.media_root;
  p->syncOnly = opts.sync_only;
  p->SnipsUpdated = opts.snips_updated;
  p->signature = Fingerprint(abs);
  if (auto st = check_folder_entries(*root); !st) return fail(st.error());

  auto cfg = read_config(*root, abs);
  if (!cfg) return fail(cfg.error());
  p->App = std::move(cfg->App);
  p->SiteNameConfigured = cfg->SiteNameConfigured;
  p->Admin = std::move(cfg->Admin);
  p->Dev = cfg->Dev;
  p->Contact = std::move(cfg->Contact);

  auto content = readSnipStore(*root);
  if (!content) return fail(content.error());
  auto index = content->Index();
  if (!index) return fail(index.error());
  p->contentIndex = std::move(*index);
  for (const auto& [id, entry] : p->contentIndex) {
    if (!entry.Type.empty()) continue;
    auto html = snips::Sanitize(entry.Content);
    if (!html) return fail(wrap(html.error(), "snip " + id));
    p->rich[id] = std::move(*html);
  }
  p->Content = std::make_shared<const snips::Store>(std::move(*content));

  auto site_root = fsafe::pinned_dir(*root, "site");
  if (!site_root) return fail(wrap(site_root.error(), "open site directory"));
  if (auto st = read_legacy_dir(*root, "plim/snips", "snip", p->Snips); !st) return fail(st.error());
  if (auto st = read_legacy_dir(*root, "plim/data", "data", p->Snips); !st) return fail(st.error());
  if (auto st = collect_templates(*site_root, *p); !st) return fail(st.error());
  if (auto st = collectLayouts(*p); !st) return fail(st.error());
  for (const auto& layout : p->layouts) {
    if (!p->files.contains(layout)) continue;
    if (auto st = compile_alone(*p, layout); !st) return fail(st.error());
  }
  if (auto refs = SnipReferences(*p); !refs) return fail(refs.error());
  if (auto st = check_content_structure(*p); !st) return fail(st.error());
  for (const auto& [path, text] : p->Partials) {
    if (auto st = compile_alone(*p, path); !st) return fail(st.error());
  }
  if (auto st = build_routes(*site_root, *p); !st) return fail(st.error());
  if (auto st = build_error_pages(*p); !st) return fail(st.error());
  if (auto st = read_assets(*root, *p); !st) return fail(st.error());
  if (auto st = load_emails(*root, *p); !st) return fail(st.error());
  if (auto st = loadMedia(*p); !st) return fail(st.error());
  if (!p->syncOnly) {
    if (auto st = loadVideos(*p); !st) return fail(st.error());
  }
  prepare_render(*p);
  if (auto st = prepareMultisnips(*p); !st) return fail(st.error());
  if (auto st = trial_render(*p); !st) return fail(st.error());
  for (const auto& [name, message] : p->missingIcons) {
    auto why = opts.icon_errors.find(name);
    p->Warnings.push_back(why == opts.icon_errors.end() ? message
                                                        : message + " (" + why->second + ")");
  }
  return std::shared_ptr<const Project>(std::move(p));
}

}  // namespace plim::site
