// The edit store: the editor's Backend. It turns an owner's saves into changes of the site's
// files and answers the editor's reads.
//
// Every read and save works on a freshly loaded project under the mode's lock; only a save's
// photo and video processing runs before the lock is taken. The save checks the editing
// version the editor read, applies the change to a copy of the content in memory, loads the
// site again with the changed content or theme to prove it valid, only then writes the one
// changed file (plim/snips.json or the theme stylesheet, atomically), and hands the new
// project to `publish`. A failed save writes neither file; media files it stored before the
// validating load stay in the media folder, unreferenced (their names are their digests, so a
// later save of the same file reuses them).
//
// Two modes:
//   local    (config_path empty) the site folder on the developer's machine: the process-wide
//            editing lock (extract::editing_mutex(), shared with extraction and the dev
//            server's reloads), refused while plim/runtime/.snips-pending.json exists; content
//            plim/snips.json, theme site/css/theme.css, media plim/media.
//   managed  (config_path set) a server site whose content and theme live at the paths the
//            server configuration names: the file lock "deploy.lock" beside the configuration,
//            refused while "deploy.pending.json" or "upgrade.pending.json" lies there or when
//            the configuration no longer names this store's files; media in the folder "media"
//            beside the content file.
//
// Errors the owner can act on (file too large, wrong format, storage full) carry a
// MediaValidationError (editstore/update.h); all others are plain errors for the log.
//
// Safe to call from many threads. In local mode the store remembers the last project it loaded
// together with the fingerprint of the folder it stands for (site/fingerprint.h: equal
// fingerprints load the same), and uses it instead of loading again while the folder's
// fingerprint is unchanged; every call still works on the project as the files are now.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "editstore/lock.h"
#include "editstore/media_folder.h"
#include "editstore/prepared_media.h"
#include "editstore/update.h"
#include "site/load.h"
#include "site/project.h"

namespace plim::editstore {

// Hands a freshly loaded project to the site server (devserver::Server::publish).
using PublishFn = std::function<void(std::shared_ptr<const site::Project>)>;

struct StoreOptions {
  std::string root;          // the site folder
  std::string content_path;  // managed mode: the content file; local mode: ignored
  std::string config_path;   // managed mode: the server configuration; empty selects local mode
  std::string theme_path;    // managed mode: the theme stylesheet, may be empty; local: ignored
  std::vector<std::string> emails;  // the owner list the editor was built with (normalised)
  PublishFn publish;                // must be set
};

class Store final : public Backend {
 public:
  explicit Store(StoreOptions options);

  // The theme text (when the site has one), the content, the page routes in ascending order
  // and the editing version. Errors: those of the lock and the load (below).
  Result<Document> read() override;

  // One save. Its uploads are processed first (PreparedMedia); everything else happens under
  // the lock:
  //   "content changed since opening this form"  version empty or not the current one;
  //   a theme save (theme set, even empty, or scales given): "no theme.css", the theme
  //     module's refusals, "no managed theme; redeploy first" (managed mode only);
  //   a page save (page set): the refusals of apply_page, apply_multisnips and apply_media
  //     (editstore/apply.h);
  //   a single snip (id set): "snip is not referenced by this site", "unknown snip", the
  //     sanitiser's errors;
  //   page details (otherwise): "unknown page", "page details exceed the length limit";
  //   and the validating load's error, then the write's.
  // Lock and load errors: "content recovery is pending", "server upgrade recovery pending",
  // "the active release changed", the file lock's "Content or deployment is busy. Please try
  // again shortly.", "admin access changed; restart dev", "theme too large", load errors.
  Status save(const Update& update) override;

  // The media folder: local <root>/plim/media, managed the folder "media" beside the content.
  [[nodiscard]] std::string media_root() const;
  [[nodiscard]] bool managed() const { return !opts_.config_path.empty(); }

 private:
  using ProjectPtr = std::shared_ptr<const site::Project>;

  [[nodiscard]] MediaFolder media_folder() const;
  [[nodiscard]] Result<HeldLock> lock() const;
  // The project as the files are now (managed mode: with the content and theme files).
  [[nodiscard]] Result<ProjectPtr> load() const;
  // The project with the given content and theme text, for a save's validating load.
  [[nodiscard]] Result<ProjectPtr> reload_with(std::shared_ptr<const snips::Store> content,
                                               std::optional<std::string> theme) const;
  // A load whose owner list must still be the one the editor was built with.
  [[nodiscard]] Result<ProjectPtr> load_checked(site::LoadOptions load_opts) const;
  Status save_content(const site::Project& project, const Update& update,
                      const PreparedMedia& prepared);
  Status save_theme(const site::Project& project, const Update& update);
  // Hands the project of a written save to the site server: in a local site the folder loaded
  // again after the write, so that the project's signature is that of the files now on disk
  // and plim dev's watcher finds nothing left to reload (a second reload would reload the
  // owner's page twice); `proven`, the project checked before the write, when that load fails
  // (the watcher then reports why) and in a managed site, which nothing watches.
  Status publish(ProjectPtr proven);
  // Local mode: remembers `project` as what the folder now loads as.
  void remember(ProjectPtr project, std::string signature) const;
  // The editing version of `project`, computed once for the remembered project.
  std::string version_of(const ProjectPtr& project) const;

  StoreOptions opts_;
  mutable std::mutex cache_mu_;
  mutable std::string cached_signature_;
  mutable ProjectPtr cached_;
  mutable std::string cached_version_;  // "" until computed
};

// Test seam: called with a step name just before each write of a save ("media <file>",
// "content", "theme") and before the project is published ("publish"). Unset in the product.
void set_save_write_hook(std::function<void(std::string_view)> hook);

}  // namespace plim::editstore
