/*
 * Reads and writes the "deploy" member of .plim.config.json, a map from branch name to
 * DeploySettings under deploy.branches. Decoding is strict: any unknown key or wrong JSON kind
 * fails with a message naming its dotted path, while nulls and absent keys leave defaults.
 * Encoding builds the JSON text by hand. Saving replaces only the "deploy" member of the members
 * read by raw_members.
 */
#include "deploycfg/config_file.h"

#include <cerrno>

#include "admin/options.h"
#include "base/text.h"
#include "fsafe/files.h"
#include "host/host.h"
#include "jsonx/parse.h"
#include "jsonx/raw.h"

namespace plim::deploycfg {
namespace {

namespace json = boost::json;

constexpr std::string_view kFile = ".plim.config.json";

Status expect_kind(const json::value& v, json::kind kind, std::string_view where,
                   std::string_view want) {
  if (v.kind() == kind) return {};
  // The message reads like "deploy.branches.main.https must be a boolean, not " followed by the
  // JSON kind's name.
  return failf("{} must be {}, not {}", where, want, jsonx::kind_name(v));
}

// A null leaves the field at its zero value, as absent keys do.
Status read_string(const json::value& v, std::string_view where, std::string& out) {
  if (v.is_null()) return {};
  if (auto st = expect_kind(v, json::kind::string, where, "a string"); !st) return st;
  out = std::string(v.as_string());
  return {};
}

Status read_bool(const json::value& v, std::string_view where, bool& out) {
  if (v.is_null()) return {};
  if (auto st = expect_kind(v, json::kind::bool_, where, "a boolean"); !st) return st;
  out = v.as_bool();
  return {};
}

Result<DeploySettings> decode_settings(const json::value& v, const std::string& where) {
  DeploySettings s;
  // A branch set to null gets all-default settings.
  if (v.is_null()) return s;
  if (auto st = expect_kind(v, json::kind::object, where, "an object"); !st)
    return fail(st.error());
  for (const auto& [key, value] : v.as_object()) {
    std::string at = where + "." + std::string(key);
    Status st;
    if (key == "target") {
      st = read_string(value, at, s.target);
    } else if (key == "domain") {
      st = read_string(value, at, s.domain);
    } else if (key == "name") {
      st = read_string(value, at, s.name);
    } else if (key == "https") {
      st = read_bool(value, at, s.https);
    } else if (key == "email") {
      st = read_string(value, at, s.email);
    } else if (key == "agree_tos") {
      st = read_bool(value, at, s.agree_tos);
    } else if (key == "www_redirect") {
      st = read_bool(value, at, s.www_redirect);
    } else if (key == "expected_ips") {
      // A null list is skipped; each element must be a string, reported at the key plus "[]", and
      // a bad one breaks out with st failed.
      if (value.is_null()) continue;
      st = expect_kind(value, json::kind::array, at, "a list");
      if (st) {
        for (const auto& e : value.as_array()) {
          std::string ip;
          if (st = read_string(e, at + "[]", ip); !st) break;
          s.expected_ips.push_back(std::move(ip));
        }
      }
    } else {
      // An unknown key fails the whole file, not just this branch.
      return failf("unknown key {} in {}", quote(key), where);
    }
    if (!st) return fail(st.error());
  }
  return s;
}

std::string encode_settings(const DeploySettings& s) {
  // Every scalar field is always written, so decoding the result gives back the same settings.
  std::string out =
      "{\"target\":" + jsonx::quote_string(s.target) +
      ",\"domain\":" + jsonx::quote_string(s.domain) + ",\"name\":" + jsonx::quote_string(s.name) +
      ",\"https\":" + (s.https ? "true" : "false") + ",\"email\":" + jsonx::quote_string(s.email) +
      ",\"agree_tos\":" + (s.agree_tos ? "true" : "false") +
      ",\"www_redirect\":" + (s.www_redirect ? "true" : "false");
  // An empty list is left out, which decodes back to an empty list.
  if (!s.expected_ips.empty()) {
    out += ",\"expected_ips\":[";
    for (size_t i = 0; i < s.expected_ips.size(); ++i) {
      if (i > 0) out += ",";
      out += jsonx::quote_string(s.expected_ips[i]);
    }
    out += "]";
  }
  return out + "}";
}

}  // namespace

std::vector<std::string> DeploySettings::domains() const {
  auto out = admin::domains(domain);
  if (www_redirect) out.push_back("www." + domain);
  return out;
}

Result<DeploymentMap> decode_deployment(const json::value& deploy) {
  DeploymentMap map;
  if (deploy.is_null()) return map;
  if (auto st = expect_kind(deploy, json::kind::object, "deploy", "an object"); !st) {
    return fail(st.error());
  }
  for (const auto& [key, value] : deploy.as_object()) {
    // "branches" is the only key deploy may hold.
    if (key != "branches") return failf("unknown key {} in deploy", quote(key));
    if (value.is_null()) continue;
    if (auto st = expect_kind(value, json::kind::object, "deploy.branches", "an object"); !st) {
      return fail(st.error());
    }
    for (const auto& [branch, settings] : value.as_object()) {
      auto s = decode_settings(settings, "deploy.branches." + std::string(branch));
      if (!s) return fail(s.error());
      map[std::string(branch)] = std::move(*s);
    }
  }
  return map;
}

std::string encode_deployment(const DeploymentMap& map) {
  // An empty map gives {"branches":{}}.
  std::string out = "{\"branches\":{";
  bool first = true;
  for (const auto& [branch, s] : map) {
    if (!first) out += ",";
    first = false;
    out += jsonx::quote_string(branch) + ":" + encode_settings(s);
  }
  return out + "}}";
}

Result<DeploymentMap> read_deployment_config(const std::string& folder) {
  auto root = fsafe::Root::open(folder);
  if (!root) return fail(root.error());
  auto text = fsafe::read_file_bounded(*root, kFile);
  if (!text) {
    // A missing file means no deployments; other read errors fail.
    if (is_not_exist(text.error())) return DeploymentMap{};
    return fail(text.error());
  }
  auto parsed = jsonx::parse(*text);
  if (!parsed) return fail(parsed.error());
  if (!parsed->is_object()) return fail(".plim.config.json must be an object");
  const auto* deploy = parsed->as_object().if_contains("deploy");
  // A file without "deploy" is also an empty map.
  if (deploy == nullptr) return DeploymentMap{};
  auto map = decode_deployment(*deploy);
  // The decoding error is wrapped with the file name.
  if (!map) return fail(wrap(map.error(), ".plim.config.json"));
  return map;
}

Status save_deployment_config(const std::string& folder, const DeploymentMap& map) {
  auto root = fsafe::Root::open(folder);
  if (!root) return fail(root.error());
  auto text = fsafe::read_file_bounded(*root, kFile);
  // Unlike reading, saving needs the file to exist.
  if (!text) return fail(text.error());
  auto parsed = jsonx::parse(*text);
  // The full parse rejects bad JSON before raw_members splits the text into its top-level members;
  // the assignment below then replaces an existing "deploy" member or adds one.
  if (!parsed || !parsed->is_object()) return fail(".plim.config.json must be a valid object");
  auto members = jsonx::raw_members(*text);
  if (!members) return fail(".plim.config.json must be a valid object");
  (*members)["deploy"] = encode_deployment(map);
  // The object is written back with a trailing newline through write_site_file.
  return fsafe::write_site_file(*root, kFile, jsonx::write_object(*members) + "\n");
}

}  // namespace plim::deploycfg
