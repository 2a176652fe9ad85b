/*
 * Reads .plim.config.json into a SiteConfig. read_config parses the document, treats null as an
 * empty object, type-checks the admin, dev and contact objects, then validates them and keeps the
 * app object with a site name, derived from the folder when none is set. read_dev_settings reads
 * only the dev object. set_site_name rewrites app.site_name through jsonx::raw_members and
 * write_object. It writes only if the file still matches what it read.
 */
#include "site/config.h"

#include <filesystem>

#include <boost/json/value.hpp>

#include "base/text.h"
#include "fsafe/files.h"
#include "jsonx/parse.h"
#include "jsonx/raw.h"

namespace plim::site {
namespace json = boost::json;

namespace {

const std::string kFile(kConfigFile);

// Message form: "cannot use <kind> as <key> (<wanted>)", reported against the configuration file.
Error type_mismatch(std::string_view key, std::string_view want, const json::value& got) {
  return jsonx::type_error(
      kFile, fmt::format("cannot use {} as {} ({})", jsonx::kind_name(got), key, want));
}

// An object member that may be absent or null; anything else but an object is a type error.
Result<const json::object*> optional_object(const json::object& parent, std::string_view key,
                                            std::string_view path) {
  auto it = parent.find(key);
  // A null member is treated like an absent one and gives nullptr, not an error.
  if (it == parent.end() || it->value().is_null()) return nullptr;
  if (!it->value().is_object()) return fail(type_mismatch(path, "an object", it->value()));
  return &it->value().as_object();
}

Status read_admin(const json::object& top, AdminAccess& out) {
  auto admin = optional_object(top, "admin", "admin");
  if (!admin) return fail(admin.error());
  if (*admin == nullptr) return {};
  const json::object& a = **admin;
  // Emails are copied as given; trimming, lower-casing and the duplicate check happen later in
  // AdminAccess::validate.
  if (auto it = a.find("emails"); it != a.end() && !it->value().is_null()) {
    if (!it->value().is_array())
      return fail(type_mismatch("admin.emails", "a list of strings", it->value()));
    for (const json::value& e : it->value().as_array()) {
      if (!e.is_string()) return fail(type_mismatch("admin.emails", "a list of strings", e));
      out.emails.emplace_back(e.as_string());
    }
  }
  if (auto it = a.find("session_idle_days"); it != a.end() && !it->value().is_null()) {
    const json::value& v = it->value();
    // Signed or unsigned integers are accepted when they fit an int, so -5 is read here and later
    // rejected by validate's range check. 7.5, "30" or 2147483648 is a type error here.
    if (v.is_int64() && v.as_int64() >= INT32_MIN && v.as_int64() <= INT32_MAX) {
      out.session_idle_days = static_cast<int>(v.as_int64());
    } else if (v.is_uint64() && v.as_uint64() <= INT32_MAX) {
      out.session_idle_days = static_cast<int>(v.as_uint64());
    } else {
      return fail(type_mismatch("admin.session_idle_days", "a whole number", v));
    }
  }
  return {};
}

Status read_dev(const json::object& top, DevSettings& out) {
  auto dev = optional_object(top, "dev", "dev");
  if (!dev) return fail(dev.error());
  if (*dev == nullptr) return {};
  if (auto it = (*dev)->find("email_preview"); it != (*dev)->end() && !it->value().is_null()) {
    if (!it->value().is_bool())
      return fail(type_mismatch("dev.email_preview", "true or false", it->value()));
    out.email_preview = it->value().as_bool();
  }
  return {};
}

Status read_contact(const json::object& top, contact::Config& out) {
  auto c = optional_object(top, "contact", "contact");
  if (!c) return fail(c.error());
  if (*c == nullptr) return {};
  // One loop over key and destination pairs handles both string members; a missing or null key
  // leaves the field's default.
  for (auto [key, field] : {std::pair<std::string_view, std::string*>{"to", &out.to},
                            {"success_path", &out.success_path}}) {
    auto it = (*c)->find(key);
    if (it == (*c)->end() || it->value().is_null()) continue;
    if (!it->value().is_string())
      return fail(type_mismatch(fmt::format("contact.{}", key), "a string", it->value()));
    *field = std::string(it->value().as_string());
  }
  return {};
}

bool is_word_separator(char32_t c) {
  return c == '-' || c == '.' || c == '_' || c == ' ' || c == '\t' || c == '\n' || c == '\v' ||
         c == '\f' || c == '\r' || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

Status check_site_name(const json::object& app) {
  auto it = app.find("site_name");
  if (it == app.end()) return {};
  // A non-string or all-blank site_name fails; a missing one passes and gets the default later.
  if (!it->value().is_string() || trim_space(std::string_view(it->value().as_string())).empty()) {
    return fail(".plim.config.json: app.site_name must be a nonempty string");
  }
  return {};
}

std::string default_site_name(std::string_view folder) {
  // Trailing slashes are stripped except for a lone "/", so "/sites/my-site/" ends in "my-site".
  std::string clean = std::filesystem::path(folder).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  std::string_view last = clean;
  if (size_t k = last.rfind('/'); k != std::string_view::npos) last = last.substr(k + 1);
  std::string name;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    std::string w = to_lower_ascii(word);
    // Only an ASCII first letter is upper-cased; a word starting with a non-ASCII character keeps
    // it as is.
    if (w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
    if (!name.empty()) name += ' ';
    name += w;
    word.clear();
  };
  for (size_t i = 0; i < last.size();) {
    // Decoding by code point lets multi-byte separators be found, while other characters are
    // copied byte for byte.
    auto [cp, n] = decode_utf8(last, i);
    if (is_word_separator(cp) && !(cp == 0xFFFD && n == 1)) {
      flush();
    } else {
      word.append(last.substr(i, n));
    }
    i += n;
  }
  flush();
  // "my_site.v2" gives "My Site V2"; a name of only separators, like "--", gives "Website".
  return name.empty() ? "Website" : name;
}

Result<SiteConfig> read_config(const fsafe::Root& root, const std::string& folder) {
  auto doc = jsonx::read_json(root, kFile);
  if (!doc) return fail(doc.error());
  SiteConfig cfg;
  // A null document is treated as an empty object, so it reaches the later checks, where the
  // missing app member fails.
  if (doc->is_null()) doc = json::object();
  if (!doc->is_object())
    return fail(jsonx::type_error(
        kFile,
        fmt::format("cannot use {} as the configuration (an object)", jsonx::kind_name(*doc))));
  const json::object& top = doc->as_object();

  auto app = optional_object(top, "app", "app");
  if (!app) return fail(app.error());
  // Every member type is checked before any value check, so a type error is reported ahead of a
  // range or address error.
  if (auto st = read_admin(top, cfg.admin); !st) return fail(st.error());
  if (auto st = read_dev(top, cfg.dev); !st) return fail(st.error());
  if (auto st = read_contact(top, cfg.contact); !st) return fail(st.error());

  // Checked only when app is an object, and before app is required.
  if (*app != nullptr && (*app)->contains("current_admin")) {
    return fail(
        "app.current_admin is reserved for the authenticated request; remove it from config");
  }
  if (auto st = cfg.admin.validate(); !st) return fail(st.error());
  if (auto st = cfg.contact.validate(); !st) return fail(st.error());
  if (*app == nullptr) return fail(".plim.config.json: app must be a JSON object");
  cfg.app = **app;
  if (auto st = check_site_name(cfg.app); !st) return fail(st.error());
  if (cfg.app.contains("site_name")) {
    cfg.site_name_configured = true;
  } else {
    // site_name_configured stays false for a derived name, which tells a chosen name from a
    // default.
    cfg.app["site_name"] = default_site_name(folder);
  }
  return cfg;
}

Result<DevSettings> read_dev_settings(const std::string& folder) {
  auto root = fsafe::Root::open(folder);
  if (!root) return fail(root.error());
  auto doc = jsonx::read_json(*root, kFile);
  if (!doc) return fail(doc.error());
  DevSettings dev;
  // Unlike read_config, nothing but dev is checked; other members may hold anything.
  if (doc->is_object()) {
    if (auto st = read_dev(doc->as_object(), dev); !st) return fail(st.error());
  } else if (!doc->is_null()) {
    return fail(jsonx::type_error(
        kFile,
        fmt::format("cannot use {} as the configuration (an object)", jsonx::kind_name(*doc))));
  }
  return dev;
}

Status check_app_member(const std::string* raw_app) {
  // Starts as an error so that an absent app member takes the same path as one that fails to parse
  // or is not an object.
  Result<json::value> app = fail("absent");
  if (raw_app != nullptr) app = jsonx::parse(*raw_app);
  if (!app || !app->is_object()) return fail(".plim.config.json: app must be a JSON object");
  if (auto st = check_site_name(app->as_object()); !st) return st;
  if (app->as_object().contains("current_admin")) {
    return fail("app.current_admin is reserved for the authenticated request");
  }
  return {};
}

Status set_site_name(const std::string& folder, std::string_view name) {
  // The trimmed name is stored, so " Blog " becomes "Blog".
  std::string trimmed(trim_space(name));
  if (trimmed.empty()) return fail("Please enter a site name.");
  auto root = fsafe::Root::open(folder);
  if (!root) return fail(root.error());
  auto before = fsafe::read_file_bounded(*root, kFile);
  if (!before) return fail(before.error());
  auto parsed = jsonx::parse(*before);
  // raw_members runs only after a full parse shows an object, so broken JSON or a non-object file
  // gets the fix-the-JSON message.
  Result<std::map<std::string, std::string>> members = fail("not an object");
  if (parsed && parsed->is_object()) members = jsonx::raw_members(*before);
  if (!members)
    return fail("Please fix the JSON in .plim.config.json before setting the site name.");

  auto it = members->find("app");
  if (auto st = check_app_member(it == members->end() ? nullptr : &it->second); !st) return st;
  // Dereferenced without a check because check_app_member has just parsed this text as an object.
  std::map<std::string, std::string> app = *jsonx::raw_members(it->second);
  app["site_name"] = jsonx::quote_string(trimmed);
  (*members)["app"] = jsonx::write_object(app);
  std::string out = jsonx::write_object(*members) + "\n";

  // The file must be byte-for-byte as first read, so an edit made meanwhile is not overwritten
  // with content built from the older text.
  auto again = fsafe::read_file_bounded(*root, kFile);
  if (!again || *again != *before) {
    return fail("Configuration changed while setting the site name. Please try again.");
  }
  return fsafe::write_site_file(*root, kFile, out);
}

}  // namespace plim::site
