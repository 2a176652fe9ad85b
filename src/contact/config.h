// The contact-form settings of a site (the "contact" object of .plim.config.json).
#pragma once

#include <string>

#include "base/error.h"

namespace plim::contact {

struct Config {
  std::string To;           // recipient; empty disables the form
  std::string SuccessPath;  // local page to redirect to after a submission; may be empty

  // Checks the settings and trims To in place:
  //   "contact.success_path must be a local absolute path"
  //   "contact.to must be one email address without a display name"
  Status Validate();
};

}  // namespace plim::contact
