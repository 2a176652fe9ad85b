/*
 * Merges every <name>.json object of one legacy directory into a caller-supplied JSON object keyed
 * by name. Calls for different directories can fill the same object, and a name already present
 * fails as a duplicate.
 */
#include "site/legacy.h"

#include <re2/re2.h>

#include "base/text.h"
#include "fsafe/walk.h"
#include "jsonx/parse.h"

namespace plim::site {

Status read_legacy_dir(const fsafe::Root& root, std::string_view dir, std::string_view kind,
                       boost::json::object& out) {
  static const RE2 kName("^[A-Za-z0-9][A-Za-z0-9_-]*$");
  auto st = root.lstat(dir);
  // Only a missing directory is skipped; any other lstat failure falls through to read_dir, which
  // reports its own error.
  if (!st && is_not_exist(st.error())) return {};
  auto entries = fsafe::read_dir(root, dir);
  if (!entries) return fail(entries.error());
  for (const auto& e : *entries) {
    if (e.type != S_IFREG || !has_suffix(e.name, ".json")) continue;
    // Strips the five characters of ".json", so "hero.json" gives "hero".
    std::string name = e.name.substr(0, e.name.size() - 5);
    if (!RE2::FullMatch(name, kName)) return failf("invalid {} name {}", kind, quote(name));
    if (out.contains(name)) return failf("duplicate legacy snip/data name {}", quote(name));
    std::string path = fsafe::join_path(dir, e.name);
    auto v = jsonx::read_json(root, path);
    if (!v) return fail(v.error());
    // JSON null gets its own message; any other non-object gets a typed error naming the file.
    if (v->is_null()) return failf("{} {} must contain a JSON object", kind, name);
    if (!v->is_object()) {
      return fail(jsonx::type_error(path, fmt::format("cannot use {} as {} {} (an object)",
                                                      jsonx::kind_name(*v), kind, name)));
    }
    out.emplace(name, std::move(*v));
  }
  return {};
}

}  // namespace plim::site
