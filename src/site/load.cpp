/*
 * Builds an immutable Project from a site folder in a fixed order. It resolves the path, takes the
 * folder walk, then reads the configuration, the content store with sanitized rich snips, the
 * legacy data, templates, layouts, partials, routes, error pages, assets, emails and media. It
 * finishes with render preparation, a trial render and the admin layout. Later steps read what
 * earlier ones stored in the Project, and bytes from the walk are moved out of FolderRead as
 * templates and assets use them, so each file below site/ is read once. The first failing step's
 * error is returned.
 */
#include "site/load.h"

#include <filesystem>
#include <tuple>

#include "base/text.h"
#include "fsafe/files.h"
#include "fsafe/walk.h"
#include "site/admin_layout.h"
#include "site/content.h"
#include "site/emails.h"
#include "site/error_kind.h"
#include "site/fingerprint.h"
#include "site/legacy.h"
#include "site/load_steps.h"
#include "site/media.h"
#include "site/multisnips.h"
#include "site/render.h"
#include "site/snip_queries.h"
#include "site/structure.h"
#include "sitefiles/included.h"
#include "sitemedia/storage.h"
#include "sitescan/file_error.h"
#include "sitescan/routes.h"
#include "snips/sanitize.h"

namespace plim::site {
namespace {

// The theme stylesheet a caller may hand to the load in place of the file.
constexpr std::string_view kThemeRoute = "/css/theme.css";
// The file that backs kThemeRoute; read_assets maps the route to it when a theme is given.
constexpr std::string_view kThemeFile = "site/css/theme.css";
constexpr size_t kMaxThemeBytes = 131072;
// Asset files are named by their path from the folder, which begins with this.
constexpr std::string_view kSiteDirPrefix = "site/";

// The bytes of `path` below site/: taken from what the folder walk read, else read now (a
// file the walk could not read, or one added since).
Result<std::string> take_site_file(const fsafe::Root& site_root, FolderRead& folder,
                                   const std::string& path) {
  // An entry is handed out once and then erased; a second request for the same path reads from
  // disk.
  auto it = folder.site_files.find(path);
  if (it == folder.site_files.end()) return fsafe::read_file_bounded(site_root, path);
  std::string bytes = std::move(it->second);
  folder.site_files.erase(it);
  return bytes;
}

// Reads every .html file under site/ into files, and the partials into Partials.
Status collect_templates(const fsafe::Root& site_root, FolderRead& folder, Project& p) {
  return fsafe::walk(site_root, ".",
                     [&](const std::string& path, mode_t type) -> Result<fsafe::WalkStep> {
                       // The walk root "." passes through; every other path is checked as its
                       // folder path "site/<path>".
                       if (path != "." && !sitefiles::Included("site/" + path))
                         return fsafe::WalkStep::kSkipDir;
                       if (type != S_IFREG || !has_suffix(path, ".html"))
                         return fsafe::WalkStep::kContinue;
                       auto text = take_site_file(site_root, folder, path);
                       if (!text) return fail(text.error());
                       if (text->find("[[NW") != std::string::npos)
                         return failf("{}: reserved template delimiter [[NW", path);
                       // Partials are stored in both maps, because later steps compile them from
                       // files and compile them alone from partials.
                       if (sitescan::is_partial_path(path)) p.partials[path] = *text;
                       p.files[path] = std::move(*text);
                       return fsafe::WalkStep::kContinue;
                     });
}

// Builds the page and asset routes from one walk of site/.
Status build_routes(const fsafe::Root& site_root, Project& p) {
  // The first file to claim a route keeps it; a second one fails with kRouteCollision naming both
  // files.
  std::map<std::string, std::string> owner;  // route -> file that produced it
  return fsafe::walk(
      site_root, ".", [&](const std::string& path, mode_t type) -> Result<fsafe::WalkStep> {
        if (path == ".") return fsafe::WalkStep::kContinue;
        if (!sitefiles::Included("site/" + path)) return fsafe::WalkStep::kSkipDir;
        std::string_view base = fsafe::path_base(path);
        // Names starting with "_" or "." are never routed, whether files or folders, so _404.html
        // and _500.html become error pages only.
        if (base.front() == '_' || base.front() == '.') return fsafe::WalkStep::kSkipDir;
        if (type == S_IFDIR)
          return path == "admin" ? fsafe::WalkStep::kSkipDir : fsafe::WalkStep::kContinue;
        if (has_suffix(path, ".layout.html")) return fsafe::WalkStep::kContinue;
        bool page = has_suffix(path, ".html");
        // Any other file is an asset served at its own path: "css/a.css" gives "/css/a.css".
        std::string route = page ? sitescan::page_route(path) : "/" + path;
        if (!sitescan::safe_url(route))
          return failf("{}: unsupported public URL {}", path, quote(route));
        if (route == "/admin" || has_prefix(route, "/admin/"))
          return failf("{}: /admin is reserved for the editor", path);
        if (auto it = owner.find(route); it != owner.end()) {
          return fail(
              kind_error(ErrorKind::kRouteCollision,
                         fmt::format("route collision at {}: {} and {}", route, it->second, path)));
        }
        owner[route] = path;
        if (page) {
          auto t = build_template(p, path, true);
          if (!t) return fail(t.error());
          p.pages[route] = Page{path, std::move(*t)};
        } else {
          // Stored relative to the folder ("site/css/a.css"); read_assets strips the prefix again
          // to find the walk's bytes.
          p.assets[route] = std::string(kSiteDirPrefix) + path;
        }
        return fsafe::WalkStep::kContinue;
      });
}

// The error pages: 404 wrapped in the default layout, 500 standalone.
Status build_error_pages(Project& p) {
  // 404 is built as a page so it gets the default layout, 500 is built without one; an absent file
  // leaves that code without an error page.
  for (auto [code, file, is_page] :
       {std::tuple{404, "_404.html", true}, std::tuple{500, "_500.html", false}}) {
    if (!p.files.contains(file)) continue;
    auto t = build_template(p, file, is_page);
    if (!t) return fail(t.error());
    p.error_pages[code] = Page{file, std::move(*t)};
  }
  return {};
}

// Renders every page and error page once, so a loaded site never fails at request time
// for reasons the templates alone decide.
Status trial_render(const Project& p) {
  for (const auto& [route, page] : p.pages) {
    auto out = render_page(p, page, route);
    // Page errors are tagged with the page's file; error-page errors are returned as they are.
    if (!out) return fail(sitescan::in_file(out.error(), page.file));
  }
  for (const auto& [code, page] : p.error_pages) {
    auto out = render_page(p, page, "/" + std::to_string(code));
    if (!out) return fail(out.error());
  }
  return {};
}

Status read_assets(const fsafe::Root& root, FolderRead& folder, const LoadOptions& opts,
                   Project& p) {
  // With a theme given, the route exists even when site/css/theme.css does not, and its data is
  // the given text.
  if (opts.theme) {
    p.assets[std::string(kThemeRoute)] = std::string(kThemeFile);
    p.asset_data[std::string(kThemeRoute)] = *opts.theme;
  }
  for (const auto& [route, file] : p.assets) {
    if (opts.theme && route == kThemeRoute) continue;
    // "site/css/a.css" becomes "css/a.css", the key the walk used.
    auto it = folder.site_files.find(file.substr(kSiteDirPrefix.size()));
    if (it != folder.site_files.end()) {
      p.asset_data[route] = std::move(it->second);
      folder.site_files.erase(it);
      continue;
    }
    auto bytes = fsafe::read_file_bounded(root, file);
    if (!bytes) return fail(bytes.error());
    p.asset_data[route] = std::move(*bytes);
  }
  return {};
}

}  // namespace

std::vector<std::string> Project::routes() const {
  std::vector<std::string> out;
  out.reserve(pages.size());
  for (const auto& [route, page] : pages) out.push_back(route);
  return out;
}

// Empty when site_name is missing or not a string.
std::string Project::site_name() const {
  auto it = app.find("site_name");
  return it != app.end() && it->value().is_string() ? std::string(it->value().as_string())
                                                    : std::string();
}

Result<std::shared_ptr<const Project>> load(const std::string& folder, const LoadOptions& opts) {
  std::error_code ec;
  // The path is made absolute and normalised, then trailing slashes are trimmed: "/srv/site/"
  // becomes "/srv/site", while "/" stays as it is.
  std::string abs = std::filesystem::absolute(folder, ec).lexically_normal().string();
  if (ec) return fail(Error::from_errno(ec.value(), "absolute path of " + folder));
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
  auto root = fsafe::Root::open(abs);
  if (!root) return fail(root.error());

  auto p = std::make_shared<Project>(ProjectKey{});
  p->root = abs;
  // Without media_root the default is plim/media under the absolute root.
  p->media_root =
      opts.media_root.empty() ? abs + "/" + std::string(sitemedia::kMediaDir) : opts.media_root;
  p->sync_only = opts.sync_only;
  p->snips_updated = opts.snips_updated;
  FolderRead read_now;
  // The walk runs here only when the caller gave none; otherwise the caller's FolderRead is used
  // and drained.
  if (opts.folder_read == nullptr) read_now = read_folder(*root);
  FolderRead& folder_read = opts.folder_read != nullptr ? *opts.folder_read : read_now;
  // The signature is set before the entries check, from the same walk that is checked.
  p->signature = std::move(folder_read.fingerprint);
  if (!folder_read.entries) return fail(folder_read.entries.error());

  auto cfg = read_config(*root, abs);
  if (!cfg) return fail(cfg.error());
  p->app = std::move(cfg->app);
  p->site_name_configured = cfg->site_name_configured;
  p->admin = std::move(cfg->admin);
  p->dev = cfg->dev;
  p->contact = std::move(cfg->contact);

  // Checked after the configuration is read, so a bad configuration is reported before an
  // oversized theme.
  if (opts.theme && opts.theme->size() > kMaxThemeBytes) return fail("theme too large");
  std::shared_ptr<const snips::Store> content = opts.content;
  if (!content) {
    auto read = read_snip_store(*root);
    if (!read) return fail(read.error());
    content = std::make_shared<const snips::Store>(std::move(*read));
  }
  auto index = content->Index();
  if (!index) return fail(index.error());
  p->content_index = std::move(*index);
  // Entries with an empty Type hold rich text; each is sanitized into p->rich, and a failure names
  // the snip id.
  for (const auto& [id, entry] : p->content_index) {
    if (!entry.Type.empty()) continue;
    auto html = snips::Sanitize(entry.Content);
    if (!html) return fail(wrap(html.error(), "snip " + id));
    p->rich[id] = std::move(*html);
  }
  p->content = std::move(content);

  auto site_root = fsafe::pinned_dir(*root, "site");
  if (!site_root) return fail(wrap(site_root.error(), "open site directory"));
  // Both directories fill the same legacy_data, so a name present in both fails as a duplicate.
  if (auto st = read_legacy_dir(*root, "plim/snips", "snip", p->legacy_data); !st)
    return fail(st.error());
  if (auto st = read_legacy_dir(*root, "plim/data", "data", p->legacy_data); !st)
    return fail(st.error());
  if (auto st = collect_templates(*site_root, folder_read, *p); !st) return fail(st.error());
  if (auto st = collect_layouts(*p); !st) return fail(st.error());
  for (const auto& layout : p->layouts) {
    // Layouts listed without a file among the templates are skipped here.
    if (!p->files.contains(layout)) continue;
    if (auto st = compile_alone(*p, layout); !st) return fail(st.error());
  }
  if (auto refs = snip_references(*p); !refs) return fail(refs.error());
  if (auto st = check_content_structure(*p); !st) return fail(st.error());
  for (const auto& [path, text] : p->partials) {
    if (auto st = compile_alone(*p, path); !st) return fail(st.error());
  }
  if (auto st = build_routes(*site_root, *p); !st) return fail(st.error());
  if (auto st = build_error_pages(*p); !st) return fail(st.error());
  if (auto st = read_assets(*root, folder_read, opts, *p); !st) return fail(st.error());
  if (auto st = load_emails(*root, *p); !st) return fail(st.error());
  if (auto st = load_media(*p); !st) return fail(st.error());
  // Videos load only when the load is not sync_only; media always loads.
  if (!p->sync_only) {
    if (auto st = load_videos(*p); !st) return fail(st.error());
  }
  prepare_render(*p);
  if (auto st = prepare_multisnips(*p); !st) return fail(st.error());
  if (auto st = trial_render(*p); !st) return fail(st.error());
  if (auto st = build_admin_layout(*p); !st) return fail(st.error());
  // Each missing icon becomes a warning, with the download reason appended when icon_errors has
  // one for that name.
  for (const auto& [name, message] : p->missing_icons) {
    auto why = opts.icon_errors.find(name);
    p->warnings.push_back(why == opts.icon_errors.end() ? message
                                                        : message + " (" + why->second + ")");
  }
  return std::shared_ptr<const Project>(std::move(p));
}

}  // namespace plim::site
