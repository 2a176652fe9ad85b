// Adding a site owner: one address appended to admin.emails in .plim.config.json.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plim::owner {

struct AddedAdmin {
  std::string email;   // the address as stored: trimmed and lower-cased
  bool added = false;  // false when the address was already an owner
};

// The text of the configuration `config` with the owner `address` (already normalised by
// the owner-list check) appended to admin.emails, encoded as add_admin writes it; nothing
// when the address is already listed. Errors are add_admin's, from "Please fix the JSON"
// through "A site can have up to 20 admins".
Result<std::optional<std::string>> config_with_owner(std::string_view config,
                                                     const std::string& address);

// Adds `email` to the owners of the site folder `root`.
//
// The address is normalised and checked first; then the configuration is read (bounded),
// its app object checked, and admin.emails rewritten in normalised form with the new address
// appended. The whole file is written again with two-space indentation, keys in ascending
// order, "<", ">" and "&" in strings as \u003c, \u003e, \u0026, and one final line feed;
// every other member keeps its JSON value. The file is written atomically, and only when it
// still holds exactly the bytes that were read; nothing on disk changes unless `added`.
//
// Errors (sentences for the developer):
//   "Please enter a valid email address, without a display name."
//   "Could not read .plim.config.json. Run this command from your site's folder."
//   "Please fix the JSON in .plim.config.json before adding an admin."
//   the app checks of site::check_app_member, unchanged
//   "The admin setting must be a JSON object. Nothing was changed."
//   "admin.emails must be an array of email addresses. Nothing was changed."
//   "Please fix admin.emails before adding an admin: " + the owner-list check's message
//   "A site can have up to 20 admins. Nothing was changed."
//   "Configuration changed while adding the admin. Please try again."
//   the write's error
Result<AddedAdmin> add_admin(const std::string& root, std::string_view email);

// The same, calling `after_read` once the file has been read and before it is read again
// for the comparison: the seam through which tests change the file in between.
Result<AddedAdmin> add_admin(const std::string& root, std::string_view email,
                             const std::function<void()>& after_read);

}  // namespace plim::owner
