// Project: a loaded, validated site. Immutable after loading; share it as
// std::shared_ptr<const Project> between request handlers.
#pragma once

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "contact/config.h"
#include "site/access.h"
#include "site/config.h"
#include "site/emails.h"
#include "site/videos.h"
#include "site/multisnip_types.h"
#include "snips/store.h"
#include "tmpl/engine.h"

namespace plim::site {

// A compiled page: its file and the template (wrapped in its layout for pages).
struct Page {
  std::string file;  // path relative to site/
  std::shared_ptr<const tmpl::Template> tmpl;
};

struct Project {
  bool syncOnly = false;
  std::map<std::string, std::shared_ptr<const VideoAsset>> videos;  // "/media/<File>" -> open video
  std::string MediaRoot;  // default <Root>/plim/media
  AdminAccess Admin;
  DevSettings Dev;
  contact::Config Contact;
  std::shared_ptr<const snips::Store> Content;          // the editable content
  std::map<std::string, snips::Entry> contentIndex;     // live snips by ID
  std::string Root;  // absolute path of the site folder
  boost::json::object App;  // with site_name always present
  bool SiteNameConfigured = false;
  boost::json::object Snips;                          // legacy data objects by name
  std::map<std::string, std::string> rich;            // snip ID -> sanitised rich HTML
  std::set<std::string> layouts;                      // layout files in use (under site/)
  std::map<std::string, std::string> Partials;        // path under site/ -> text
  std::map<std::string, Page> Pages;                  // route -> page
  std::map<std::string, std::string> Assets;          // route -> path under the site folder
  std::map<std::string, std::string> AssetData;       // route -> bytes
  std::map<int, Page> Errors;                         // 404 and 500 error pages
  std::map<std::string, std::string> files;           // every .html under site/ -> text
  std::string signature;                              // fingerprint at load time
  std::vector<std::string> Warnings;
  std::map<std::string, EmailTemplate> emails;  // email name -> its compiled bodies
  // Icon name -> sanitised body, read while compiling; icon name -> the first "...; icon
  // omitted" message of an icon that is not cached.
  std::map<std::string, std::string> icons;
  std::map<std::string, std::string> missingIcons;
  bool SnipsUpdated = false;  // the editing load rewrote templates and content

  // Render values that do not change per request (app, snip, data, media, videos) and the
  // functions compiled templates call; built once the content and data are loaded.
  boost::json::object render_base;
  tmpl::Functions functions;
  // The multisnips of every page route, with the rows their loops render (prepareMultisnips).
  MultiLoops multisnips;

  // The page routes in ascending byte order.
  [[nodiscard]] std::vector<std::string> Routes() const;
  // The site name (app.site_name).
  [[nodiscard]] std::string SiteName() const;
};

}  // namespace plim::site
