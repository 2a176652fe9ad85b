// Project: a loaded, validated site. Immutable after loading; share it as
// std::shared_ptr<const Project> between request handlers.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "contact/config.h"
#include "site/access.h"
#include "site/config.h"
#include "snips/store.h"

namespace plim::site {

// A page route's source. Compiled templates join this record when the template engine is
// wired into loading.
struct Page {
  std::string file;  // path relative to site/
};

struct Project {
  bool syncOnly = false;
  std::string MediaRoot;  // default <Root>/plim/media
  AdminAccess Admin;
  DevSettings Dev;
  contact::Config Contact;
  std::shared_ptr<const snips::Store> Content;          // the editable content
  std::map<std::string, snips::Entry> contentIndex;     // live snips by ID
  std::string Root;  // absolute path of the site folder
  boost::json::object App;  // with site_name always present
  bool SiteNameConfigured = false;
  std::map<std::string, boost::json::object> Snips;  // legacy data objects by name
  std::map<std::string, std::string> Partials;        // path under site/ -> text
  std::map<std::string, Page> Pages;                  // route -> page
  std::map<std::string, std::string> Assets;          // route -> path under the site folder
  std::map<std::string, std::string> AssetData;       // route -> bytes
  std::map<std::string, std::string> files;           // every .html under site/ -> text
  std::string signature;                              // fingerprint at load time
  std::vector<std::string> Warnings;

  // The page routes in ascending byte order.
  [[nodiscard]] std::vector<std::string> Routes() const;
  // The site name (app.site_name).
  [[nodiscard]] std::string SiteName() const;
};

}  // namespace plim::site
