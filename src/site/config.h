// The site configuration file .plim.config.json: reading and validating the keys the loader
// uses, the default site name, and setting the site name.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "base/error.h"
#include "contact/config.h"
#include "fsafe/root.h"
#include "site/access.h"

namespace plim::site {

inline constexpr std::string_view kConfigFile = ".plim.config.json";

struct DevSettings {
  bool email_preview = true;
};

// The validated configuration as the loader keeps it.
struct SiteConfig {
  boost::json::object app;  // with site_name always present
  bool site_name_configured = false;
  AdminAccess admin;
  DevSettings dev;
  contact::Config contact;
};

// Reads and validates the configuration of the site opened as `root` whose absolute path
// is `folder` (used for the default site name). Errors, in the order checked:
// JSON read errors (source errors for syntax), "<file>: invalid JSON: ..." for keys of the
// wrong type, the reserved app.current_admin, the admin check, the contact check,
// ".plim.config.json: app must be a JSON object", the site-name check.
Result<SiteConfig> read_config(const fsafe::Root& root, const std::string& folder);

// The name derived from a folder path: its last element split into words at "-", ".", "_"
// and white space, each word lower-cased with its first letter upper-cased, joined with one
// space; "Website" when there are no words. "my-site" gives "My Site".
std::string default_site_name(std::string_view folder);

// Checks an app object's site name: a present site_name must be a non-blank string
// (".plim.config.json: app.site_name must be a nonempty string").
Status check_site_name(const boost::json::object& app);

// The app checks of the programs that rewrite the configuration, on the raw text of the
// top-level "app" member (nullptr when there is none): ".plim.config.json: app must be a
// JSON object", the site-name check, "app.current_admin is reserved for the authenticated
// request".
Status check_app_member(const std::string* raw_app);

// Only dev.email_preview (true unless set to false).
Result<DevSettings> read_dev_settings(const std::string& folder);

// Writes app.site_name (trimmed) into the configuration file, keeping every other value.
// Errors: "Please enter a site name.", read errors unchanged, "Please fix the JSON in
// .plim.config.json before setting the site name.", the app checks, "Configuration changed
// while setting the site name. Please try again.", write errors.
Status set_site_name(const std::string& folder, std::string_view name);

}  // namespace plim::site
