// The contact-form settings of a site (the "contact" object of .plim.config.json).
#pragma once

#include <string>

#include "base/error.h"

namespace plim::contact {

struct Config {
  std::string to;            // recipient; empty disables the form
  std::string success_path;  // local page to redirect to after a submission; may be empty

  // Checks the settings and trims `to` in place:
  //   "contact.success_path must be a local absolute path"
  //   "contact.to must be one email address without a display name"
  Status validate();
};

}  // namespace plim::contact
