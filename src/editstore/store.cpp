/*
 * Implements the editor's reads and saves on top of the mode's lock, the site loader and the media
 * folder. read and save both take the lock and then load. In local mode load reuses a project
 * cached under the folder's fingerprint, and version_of caches the editing version of that
 * project. save prepares media before the lock, checks the version, and passes control to
 * save_content or save_theme. Each of these changes a copy in memory, proves the copy with
 * reload_with, writes one file, then calls publish. The cache fields share cache_mu_, and the test
 * hook is copied under its own mutex and called outside it.
 */
#include "editstore/store.h"

#include <mutex>

#include "editstore/apply.h"
#include "editstore/lock.h"
#include "editstore/media_folder.h"
#include "editstore/prepared_media.h"
#include "editstore/write_hook.h"
#include "fsafe/files.h"
#include "site/content.h"
#include "site/fingerprint.h"
#include "site/load.h"
#include "site/snip_queries.h"
#include "snips/file.h"
#include "snips/sanitize.h"
#include "theme/theme.h"

namespace plim::editstore {
namespace {

using ProjectPtr = std::shared_ptr<const site::Project>;

constexpr std::string_view kThemeRoute = "/css/theme.css";
constexpr std::string_view kLocalTheme = "site/css/theme.css";

std::mutex hook_mu;
std::function<void(std::string_view)>& hook() {
  static std::function<void(std::string_view)> h;
  return h;
}

// The text of the project's theme asset, when it has one.
std::optional<std::string> theme_text(const site::Project& p) {
  // Theme text is looked up by its route in the project's assets, not by a file path.
  auto it = p.asset_data.find(std::string(kThemeRoute));
  if (it == p.asset_data.end()) return std::nullopt;
  return it->second;
}

// Reads the file at an OS path through a confined root of its folder (100 MiB bound).
Result<std::string> read_os_file(const std::string& path) {
  auto dir = fsafe::Root::open(os_dir(path));
  if (!dir) return fail(dir.error());
  return fsafe::read_file_bounded(*dir, os_base(path));
}

// Replaces the file at an OS path atomically through a confined root of its folder.
Status write_os_file(const std::string& path, std::string_view bytes) {
  auto dir = fsafe::Root::open(os_dir(path));
  if (!dir) return fail(dir.error());
  return fsafe::write_site_file(*dir, os_base(path), bytes);
}

Status write_site_theme(const std::string& root, std::string_view text) {
  auto dir = fsafe::Root::open(root);
  if (!dir) return fail(dir.error());
  // The local theme is written by its relative path below the site folder's confined root.
  return fsafe::write_site_file(*dir, kLocalTheme, text);
}

// The two content saves besides a page save.
Status apply_snip(const site::Project& project, const Update& update, snips::Store& content) {
  auto refs = site::snip_references(project);
  if (!refs) return fail(refs.error());
  // A snip must be referenced by the site, present in the content index and stored in the content;
  // any missing one refuses.
  if (!refs->contains(update.id)) return fail("snip is not referenced by this site");
  if (!project.content_index.contains(update.id)) return fail("unknown snip");
  const snips::Entry* stored = find_entry(content, update.id);
  if (stored == nullptr) return fail("unknown snip");
  auto clean = snips::Sanitize(update.content);
  if (!clean) return fail(clean.error());
  // The stored entry is copied so that every field other than Content is kept.
  snips::Entry entry = *stored;
  entry.Content = std::move(*clean);
  store_back(content, update.id, entry);
  return {};
}

Status apply_details(const site::Project& project, const Update& update, snips::Store& content) {
  if (!project.pages.contains(update.route)) return fail("unknown page");
  // Limits count code points, not bytes: "é" counts as one character, though UTF-8 stores it in
  // two bytes.
  if (code_points(update.title) > kMaxTitleChars ||
      code_points(update.description) > kMaxDescriptionChars)
    return fail("page details exceed the length limit");
  snips::Page& page = content.page(update.route);
  page.Title = update.title;
  page.Description = update.description;
  return {};
}

}  // namespace

void set_save_write_hook(std::function<void(std::string_view)> h) {
  std::lock_guard lock(hook_mu);
  hook() = std::move(h);
}

void before_save_write(std::string_view step) {
  std::function<void(std::string_view)> h;
  {
    std::lock_guard lock(hook_mu);
    h = hook();
  }
  if (h) h(step);
}

Store::Store(StoreOptions options) : opts_(std::move(options)) {
  // In local mode the content path always comes from the root, whatever the options held.
  if (!managed()) opts_.content_path = opts_.root + "/" + std::string(site::kContentFile);
}

std::string Store::media_root() const { return media_folder().path(); }

MediaFolder Store::media_folder() const {
  // Example: content "/srv/x/snips.json" gives the folder "/srv/x/media".
  if (managed()) return MediaFolder(os_dir(opts_.content_path), ".", "media", false);
  return MediaFolder(opts_.root, "plim", "media", true);
}

Result<HeldLock> Store::lock() const {
  if (!managed()) return lock_local(opts_.root);
  return lock_managed(
      ManagedFiles{opts_.root, opts_.content_path, opts_.config_path, opts_.theme_path});
}

Result<ProjectPtr> Store::load() const {
  site::LoadOptions load_opts;
  load_opts.media_root = media_root();
  if (!managed()) {
    // The fingerprint is taken before both the cache lookup and the load.
    std::string signature = site::fingerprint(opts_.root);
    {
      std::lock_guard lock(cache_mu_);
      if (cached_ && cached_signature_ == signature) return cached_;
    }
    // Both fingerprints were taken before the load read anything, so a change made while it
    // ran can only make the next lookup miss.
    auto project = load_checked(std::move(load_opts));
    // The project is cached only when it loaded as the fingerprint taken before the load. A
    // mismatch means the folder changed during the load, and that result is not cached.
    if (project && (*project)->signature == signature) remember(*project, signature);
    return project;
  }
  // Managed mode has no cache: every call reads the content file and the theme file again.
  auto content = snips::ReadFile(opts_.content_path);
  if (!content) return fail(content.error());
  load_opts.content = std::make_shared<const snips::Store>(std::move(*content));
  if (!opts_.theme_path.empty()) {
    auto theme = read_os_file(opts_.theme_path);
    if (!theme) return fail(theme.error());
    load_opts.theme = std::move(*theme);
  }
  return load_checked(std::move(load_opts));
}

void Store::remember(ProjectPtr project, std::string signature) const {
  std::lock_guard lock(cache_mu_);
  cached_ = std::move(project);
  cached_signature_ = std::move(signature);
  // The version belonged to the previous project, so it is cleared until version_of computes it
  // again.
  cached_version_.clear();
}

std::string Store::version_of(const ProjectPtr& project) const {
  {
    std::lock_guard lock(cache_mu_);
    // Projects are compared by pointer; only the cached object can reuse the stored version.
    if (project == cached_ && !cached_version_.empty()) return cached_version_;
  }
  // The version is computed outside the mutex so other callers are not held up. Two threads may
  // both compute it, and the stored value is set only if the project is still the cached one.
  std::string version = site::editing_version(*project);
  std::lock_guard lock(cache_mu_);
  if (project == cached_) cached_version_ = version;
  return version;
}

Result<ProjectPtr> Store::load_checked(site::LoadOptions load_opts) const {
  auto project = site::load(opts_.root, load_opts);
  if (!project) return fail(project.error());
  // The owner lists must be equal element by element, in the same order.
  if ((*project)->admin.emails != opts_.emails) return fail("admin access changed; restart dev");
  return project;
}

Result<ProjectPtr> Store::reload_with(std::shared_ptr<const snips::Store> content,
                                      std::optional<std::string> theme) const {
  site::LoadOptions load_opts;
  load_opts.media_root = media_root();
  load_opts.content = std::move(content);
  load_opts.theme = std::move(theme);
  return load_checked(std::move(load_opts));
}

Result<Document> Store::read() {
  auto held = lock();
  if (!held) return fail(held.error());
  auto project = load();
  if (!project) return fail(project.error());
  const site::Project& p = **project;
  return Document{theme_text(p), p.content, p.routes(), version_of(*project)};
}

Status Store::save(const Update& update) {
  if (!opts_.publish) return fail("edit store has no publish function");
  // A theme save is chosen when a theme change is present, even an empty one, or when any scale is
  // given.
  const bool theme_save = update.theme || !update.scales.empty();
  // The uploads are processed before the lock: decoding a photo may take long, and every
  // other save, read and reload would wait for it.
  PreparedMedia prepared;
  // Uploads are prepared only for a page save. Otherwise the empty PreparedMedia is passed on.
  if (!theme_save && update.page) prepared = PreparedMedia::prepare(*update.page);
  auto held = lock();
  if (!held) return fail(held.error());
  auto loaded = load();
  if (!loaded) return fail(loaded.error());
  const site::Project& project = **loaded;
  // A page save carries its version in the page edit; every other save carries it in the update.
  const std::string& version = update.page ? update.page->version : update.version;
  // An empty version is always refused, so a form that never read a version cannot save.
  if (version.empty() || version != version_of(*loaded))
    return fail("content changed since opening this form");
  if (theme_save) return save_theme(project, update);
  return save_content(project, update, prepared);
}

Status Store::save_content(const site::Project& project, const Update& update,
                           const PreparedMedia& prepared) {
  // The changes go to a copy, so the loaded project's content stays untouched when a step refuses.
  snips::Store content = *project.content;
  if (update.page) {
    const PageEdit& edit = *update.page;
    VisibleCollections visible(project, edit.route);
    // apply_media runs before apply_page and may already store media files through the media
    // folder.
    if (auto st = apply_media(project, edit, visible, prepared, media_folder(), content); !st)
      return st;
    if (auto st = apply_page(project, edit, visible, content); !st) return st;
  } else if (!update.id.empty()) {
    if (auto st = apply_snip(project, update, content); !st) return st;
  } else {
    if (auto st = apply_details(project, update, content); !st) return st;
  }
  auto changed = std::make_shared<const snips::Store>(std::move(content));
  // The changed content is loaded with the current theme to prove it before anything is written.
  auto next = reload_with(changed, theme_text(project));
  if (!next) return fail(next.error());
  before_save_write("content");
  Status written = managed() ? snips::WriteFile(opts_.content_path, *changed)
                             : site::save_content(opts_.root, *changed);
  if (!written) return written;
  return publish(std::move(*next));
}

Status Store::publish(ProjectPtr proven) {
  // The proven project is not remembered: its files were read before the write, and a
  // fingerprint taken after it could include a change the project never saw. The project
  // loaded again is remembered by load() as any other.
  before_save_write("publish");
  ProjectPtr project = std::move(proven);
  if (!managed()) {
    // If the reload fails, the proven project is published instead.
    if (auto fresh = load()) project = std::move(*fresh);
  }
  // After a successful write the save reports success; publish returns nothing that could fail it.
  opts_.publish(std::move(project));
  return {};
}

Status Store::save_theme(const site::Project& project, const Update& update) {
  auto text = theme_text(project);
  if (!text) return fail("no theme.css");
  // Without a theme change, an empty Changes is passed, so a save with scales only applies just
  // the scales.
  auto edited = theme::apply_scales(*text, update.theme.value_or(theme::Changes{}), update.scales);
  if (!edited) return fail(edited.error());
  // The edited theme is proven with the content unchanged.
  auto next = reload_with(project.content, *edited);
  if (!next) return fail(next.error());
  // This check comes after the validating load but before any write, so a refused managed save
  // writes nothing.
  if (managed() && opts_.theme_path.empty()) return fail("no managed theme; redeploy first");
  before_save_write("theme");
  Status written =
      managed() ? write_os_file(opts_.theme_path, *edited) : write_site_theme(opts_.root, *edited);
  if (!written) return written;
  return publish(std::move(*next));
}

}  // namespace plim::editstore
