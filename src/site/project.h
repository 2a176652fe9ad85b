// Project: a loaded, validated site, built by the loader and from then on only read.
//
// Only `load` (load.h; `load_dev` goes through it) constructs a Project: it fills the fields
// in the steps of load_steps.h and hands the project out as std::shared_ptr<const Project>.
// Nothing else can construct, copy or assign one (the constructor takes a ProjectKey, which
// only the loader and the test builder tests/support/test_project.h can make), so every
// other module sees a project only through a const reference, and any number of request
// handlers may read one at once without locks. A changed site is a new load, never an edit.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "base/error.h"
#include "contact/config.h"
#include "site/access.h"
#include "site/config.h"
#include "site/emails.h"
#include "site/multisnips.h"
#include "sitemedia/videos.h"
#include "snips/store.h"
#include "tmpl/engine.h"

namespace plim::site {

// A compiled page: its file and the template (wrapped in its layout for pages).
struct Page {
  std::string file;  // path relative to site/
  std::shared_ptr<const tmpl::Template> tmpl;
};

struct Project;
class TestProject;
struct LoadOptions;

// The permission to construct a Project, held by the loader alone (and the test builder).
class ProjectKey {
  ProjectKey() = default;
  friend Result<std::shared_ptr<const Project>> load(const std::string& folder,
                                                     const LoadOptions& opts);
  friend class TestProject;
};

// Each group of fields names the load step that fills it (load.cpp unless another file is
// named; the steps are declared in load_steps.h).
struct Project {
  explicit Project(ProjectKey /*unused*/) {}
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;

  // From the load's arguments (LoadOptions) and the folder read.
  std::string root;        // absolute path of the site folder
  std::string media_root;  // default <root>/plim/media
  bool sync_only = false;
  bool snips_updated = false;  // the editing load rewrote templates and content
  std::string signature;       // fingerprint at load time

  // read_config: .plim.config.json.
  AdminAccess admin;
  DevSettings dev;
  contact::Config contact;
  boost::json::object app;  // with site_name always present
  bool site_name_configured = false;

  // The content file (or LoadOptions::content), its index, its rich text sanitised once, and
  // the legacy data of plim/snips/ and plim/data/.
  std::shared_ptr<const snips::Store> content;        // the editable content
  std::map<std::string, snips::Entry> content_index;  // live snips by ID
  std::map<std::string, std::string> rich;            // snip ID -> sanitised rich HTML
  boost::json::object legacy_data;                    // legacy data objects by name

  // The templates under site/ (files, partials), collect_layouts (layouts), the page and
  // error-page templates built with build_template, and the assets (read_assets; load_media
  // adds the photos, load_videos lists the videos' paths).
  std::map<std::string, std::string> files;       // every .html under site/ -> text
  std::set<std::string> layouts;                  // layout files in use (under site/)
  std::map<std::string, std::string> partials;    // path under site/ -> text
  std::map<std::string, Page> pages;              // route -> page
  std::map<std::string, std::string> assets;      // route -> path under the site folder
  std::map<std::string, std::string> asset_data;  // route -> bytes
  std::map<int, Page> error_pages;                // 404 and 500 error pages
  // Icon name -> sanitised body, read while compiling (SiteEnv); icon name -> the first
  // "...; icon omitted" message of an icon that is not cached.
  std::map<std::string, std::string> icons;
  std::map<std::string, std::string> missing_icons;

  // load_emails: email name -> its compiled bodies.
  std::map<std::string, EmailTemplate> emails;
  // load_videos (not in a sync-only load): "/media/<File>" -> open video.
  std::map<std::string, std::shared_ptr<const sitemedia::VideoAsset>> videos;

  // prepare_render: render values that do not change per request (app, snip, data, media,
  // videos) and the functions compiled templates call; prepare_multisnips: the multisnips
  // of every page route with the rows their loops render, and the loop functions.
  boost::json::object render_base;
  tmpl::Functions functions;
  MultiLoops multisnips;

  // Last: build_admin_layout (sign-in pages by name, admin_layout.h) and the warnings of the
  // load (icons that could not be had).
  std::map<std::string, Page> admin_templates;
  std::vector<std::string> warnings;

  // The page routes in ascending byte order.
  [[nodiscard]] std::vector<std::string> routes() const;
  // The site name (app.site_name).
  [[nodiscard]] std::string site_name() const;
};

}  // namespace plim::site
