/*
 * Appends one owner address to admin.emails in the site configuration. add_admin normalises the
 * address by running it alone through the owner-list check, reads the configuration file and hands
 * the text to config_with_owner. config_with_owner splits the top-level object and its admin
 * member into raw member texts, checks the existing list, appends the address and encodes the
 * result. The file is written only after a second read returns exactly the first read's bytes, so
 * an edit made in between ends in an error rather than being overwritten.
 */
#include "owner/add_admin.h"

#include <algorithm>
#include <map>

#include "fsafe/files.h"
#include "jsonx/parse.h"
#include "jsonx/raw.h"
#include "site/access.h"
#include "site/config.h"

namespace plim::owner {
namespace {

using Members = std::map<std::string, std::string>;

// The members of a raw JSON object value; null counts as an empty object.
Result<Members> object_members(const std::string& raw) {
  auto value = jsonx::parse(raw);
  if (!value) return fail(value.error());
  // A null admin value is treated like an absent one, so "admin": null gets a fresh object.
  if (value->is_null()) return Members{};
  return jsonx::raw_members(raw);
}

// The strings of a raw JSON list value; null counts as an empty list.
Result<std::vector<std::string>> string_list(const std::string& raw) {
  auto value = jsonx::parse(raw);
  if (!value) return fail(value.error());
  std::vector<std::string> out;
  if (value->is_null()) return out;
  // Any value other than null or an array fails; for example, a single string "a@x" gives "not a
  // list".
  if (!value->is_array()) return fail("not a list");
  for (const auto& e : value->as_array()) {
    if (!e.is_string()) return fail("not a string");
    out.emplace_back(e.as_string());
  }
  return out;
}

// Builds a compact array with each item quoted by quote_string; for example, {a@x, b@y} gives
// ["a@x","b@y"].
std::string write_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ",";
    out += jsonx::quote_string(items[i]);
  }
  return out + "]";
}

// The owner-list check alone: the idle days are not this command's business.
Status check_emails(std::vector<std::string>& emails) {
  // The list is moved into the access object and moved back afterwards, so the caller gets it in
  // whatever form validate left it. add_admin relies on this to take the normalised address.
  site::AdminAccess access{std::move(emails), site::kDefaultSessionIdleDays};
  auto st = access.validate();
  emails = std::move(access.emails);
  return st;
}

}  // namespace

Result<std::optional<std::string>> config_with_owner(std::string_view config,
                                                     const std::string& address) {
  // Starts as a failure, so unparsable text and a value that is not an object both end in the same
  // message.
  Result<Members> top = fail("not an object");
  if (auto parsed = jsonx::parse(config); parsed && parsed->is_object())
    top = jsonx::raw_members(config);
  if (!top) return fail("Please fix the JSON in .plim.config.json before adding an admin.");

  auto app = top->find("app");
  // An absent app member is passed as nullptr, leaving check_app_member to decide whether that is
  // acceptable.
  if (auto st = site::check_app_member(app == top->end() ? nullptr : &app->second); !st)
    return fail(st.error());

  Members admin;
  if (auto it = top->find("admin"); it != top->end()) {
    auto members = object_members(it->second);
    if (!members) return fail("The admin setting must be a JSON object. Nothing was changed.");
    admin = std::move(*members);
  }
  std::vector<std::string> emails;
  if (auto it = admin.find("emails"); it != admin.end()) {
    auto list = string_list(it->second);
    if (!list)
      return fail("admin.emails must be an array of email addresses. Nothing was changed.");
    emails = std::move(*list);
  }
  // The stored list is checked before the append, so a broken list gets its own message instead of
  // the limit message.
  if (auto st = check_emails(emails); !st)
    return fail("Please fix admin.emails before adding an admin: " + st.error().message());
  // The comparison uses normalised forms, and nullopt tells the caller there is nothing to write.
  if (std::ranges::find(emails, address) != emails.end()) return std::nullopt;

  emails.push_back(address);
  // Any failure after the append is reported with the limit message.
  if (!check_emails(emails)) return fail("A site can have up to 20 admins. Nothing was changed.");
  admin["emails"] = write_list(emails);
  (*top)["admin"] = jsonx::write_object(admin);
  return jsonx::write_object(*top) + "\n";
}

Result<AddedAdmin> add_admin(const std::string& root, std::string_view email) {
  return add_admin(root, email, nullptr);
}

Result<AddedAdmin> add_admin(const std::string& root, std::string_view email,
                             const std::function<void()>& after_read) {
  std::vector<std::string> one{std::string(email)};
  // A one-element list lets the owner-list check validate the input and normalise it in place.
  if (!check_emails(one))
    return fail("Please enter a valid email address, without a display name.");
  const std::string address = one.front();

  const std::string file(site::kConfigFile);
  auto dir = fsafe::Root::open(root);
  // A folder that cannot be opened falls into the same read error as an unreadable file.
  Result<std::string> before =
      dir ? fsafe::read_file_bounded(*dir, file) : Result<std::string>(fail(dir.error()));
  if (!before)
    return fail("Could not read .plim.config.json. Run this command from your site's folder.");
  auto out = config_with_owner(*before, address);
  if (!out) return fail(out.error());
  // An existing owner returns before after_read and before any write.
  if (!*out) return AddedAdmin{address, false};

  if (after_read) after_read();
  // Compares the whole text, so any change between the two reads fails instead of being lost.
  auto again = fsafe::read_file_bounded(*dir, file);
  if (!again || *again != *before)
    return fail("Configuration changed while adding the admin. Please try again.");
  if (auto st = fsafe::write_site_file(*dir, file, **out); !st) return fail(st.error());
  return AddedAdmin{address, true};
}

}  // namespace plim::owner
