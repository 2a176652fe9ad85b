/*
 * Decodes the server configuration JSON into three maps from site key to path and decides whether
 * one key names a store's files. parse_server_config walks the top-level members, chooses a map by
 * the lowercased member name, and lets add_paths fill it. confirms scans the sites for a key whose
 * cleaned folder matches the store's root. It then requires that key's cleaned content path to
 * match and its theme path to match exactly.
 */
#include "editstore/server_config.h"

#include <vector>

#include <boost/json/value.hpp>

#include "base/slash_path.h"
#include "base/text.h"
#include "jsonx/parse.h"

namespace plim::editstore {
namespace {

// Adds the string members of `v` (an object of paths, or null) to `out`.
Status add_paths(std::string_view member, const boost::json::value& v,
                 std::map<std::string, std::string>& out) {
  if (v.is_null()) return {};
  if (!v.is_object()) return failf("server configuration: {} must map site keys to paths", member);
  for (const auto& kv : v.as_object()) {
    if (kv.value().is_null()) {
      // A null path is stored as the empty string, so a null theme can only match an empty theme
      // path.
      out[std::string(kv.key())] = "";
    } else if (kv.value().is_string()) {
      out[std::string(kv.key())] = std::string(kv.value().as_string());
    } else {
      return failf("server configuration: {} must map site keys to paths", member);
    }
  }
  return {};
}

}  // namespace

Result<ServerConfig> parse_server_config(std::string_view bytes) {
  auto v = jsonx::parse(bytes);
  if (!v) return fail(v.error());
  if (!v->is_object()) return fail("server configuration must be an object");
  ServerConfig out;
  for (const auto& kv : v->as_object()) {
    // Lowercasing lets "Sites" and "SITES" both fill out.sites. The second member then overwrites
    // the entries of the first that have the same keys.
    std::string key = to_lower_ascii(kv.key());
    std::map<std::string, std::string>* target = key == "sites"     ? &out.sites
                                                 : key == "content" ? &out.content
                                                 : key == "themes"  ? &out.themes
                                                                    : nullptr;
    if (target == nullptr) continue;
    // The error names the member as written, not in its lowercased form.
    if (auto st = add_paths(kv.key(), kv.value(), *target); !st) return fail(st.error());
  }
  return out;
}

bool confirms(const ServerConfig& config, std::string_view root, std::string_view content_path,
              std::string_view theme_path) {
  const std::string want_root = clean_path(root);
  const std::string want_content = clean_path(content_path);
  // Each key is tried in turn; a key whose folder matches but whose content or theme differs does
  // not stop the search.
  for (const auto& [key, site] : config.sites) {
    if (clean_path(site) != want_root) continue;
    auto content = config.content.find(key);
    if (content == config.content.end() || clean_path(content->second) != want_content) continue;
    auto theme = config.themes.find(key);
    const bool theme_matches =
        theme == config.themes.end() ? theme_path.empty() : theme->second == theme_path;
    if (theme_matches) return true;
  }
  return false;
}

}  // namespace plim::editstore
