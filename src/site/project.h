// Project: a loaded, validated site. Immutable after loading; share it as
// std::shared_ptr<const Project> between request handlers.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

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

struct Project {
  std::string root;        // absolute path of the site folder
  std::string media_root;  // default <root>/plim/media
  bool sync_only = false;
  AdminAccess admin;
  DevSettings dev;
  contact::Config contact;
  boost::json::object app;  // with site_name always present
  bool site_name_configured = false;

  std::shared_ptr<const snips::Store> content;        // the editable content
  std::map<std::string, snips::Entry> content_index;  // live snips by ID
  boost::json::object legacy_data;                    // legacy data objects by name
  std::map<std::string, std::string> rich;            // snip ID -> sanitised rich HTML
  // "/media/<File>" -> open video
  std::map<std::string, std::shared_ptr<const sitemedia::VideoAsset>> videos;

  std::set<std::string> layouts;                  // layout files in use (under site/)
  std::map<std::string, std::string> partials;    // path under site/ -> text
  std::map<std::string, Page> pages;              // route -> page
  std::map<std::string, std::string> assets;      // route -> path under the site folder
  std::map<std::string, std::string> asset_data;  // route -> bytes
  std::map<int, Page> error_pages;                // 404 and 500 error pages
  std::map<std::string, Page> admin_templates;    // sign-in pages by name (admin_layout.h)
  std::map<std::string, std::string> files;       // every .html under site/ -> text
  std::string signature;                          // fingerprint at load time
  std::vector<std::string> warnings;
  std::map<std::string, EmailTemplate> emails;  // email name -> its compiled bodies
  // Icon name -> sanitised body, read while compiling; icon name -> the first "...; icon
  // omitted" message of an icon that is not cached.
  std::map<std::string, std::string> icons;
  std::map<std::string, std::string> missing_icons;
  bool snips_updated = false;  // the editing load rewrote templates and content

  // Render values that do not change per request (app, snip, data, media, videos) and the
  // functions compiled templates call; built once the content and data are loaded.
  boost::json::object render_base;
  tmpl::Functions functions;
  // The multisnips of every page route, with the rows their loops render (prepare_multisnips).
  MultiLoops multisnips;

  // The page routes in ascending byte order.
  [[nodiscard]] std::vector<std::string> routes() const;
  // The site name (app.site_name).
  [[nodiscard]] std::string site_name() const;
};

}  // namespace plim::site
