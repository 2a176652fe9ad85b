/*
 * Decides whether a path relative to the site folder belongs to the site, in three passes: invalid
 * paths are refused, any hidden or excluded-name element refuses the whole path, and then only
 * exact files or named trees admit it. RuntimeConfig checks that the text is a JSON object and
 * drops its "deploy" key.
 */
#include "sitefiles/included.h"

#include <array>

#include "base/text.h"
#include "fsafe/root.h"
#include "jsonx/parse.h"
#include "jsonx/raw.h"

namespace plim::sitefiles {
namespace {

constexpr std::array<std::string_view, 11> kExcludedNames = {
    "go.mod",     "go.sum",       "license",      "spec.md",       "agents.md",      "readme.md",
    "license.md", "checklist.md", "node_modules", "next-steps.md", "architecture.md"};

constexpr std::array<std::string_view, 6> kIncludedTrees = {
    "site", "mailers", "plim/data", "plim/snips", "plim/icons", "plim/media"};

}  // namespace

bool Included(std::string_view path) {
  if (!fsafe::valid_path(path)) return false;
  // Checked before the element loop, because the configuration file's leading dot would otherwise
  // exclude it.
  if (path == "." || path == ".plim.config.json") return true;
  for (std::string_view el : split(path, '/')) {
    if (el.front() == '.') return false;
    // Names compare without regard to letter case, so "site/README.md" is excluded like
    // "readme.md".
    std::string lower = to_lower_ascii(el);
    for (std::string_view x : kExcludedNames) {
      if (lower == x) return false;
    }
  }
  if (path == "plim" || path == "plim/snips.json") return true;
  for (std::string_view tree : kIncludedTrees) {
    // The '/' check keeps a sibling such as "plim/snipsX" out, while "plim/snips/a.html" is in.
    if (path == tree ||
        (has_prefix(path, tree) && path.size() > tree.size() && path[tree.size()] == '/')) {
      return true;
    }
  }
  return false;
}

Result<std::string> RuntimeConfig(std::string_view config) {
  auto parsed = jsonx::parse(config);
  if (!parsed || !parsed->is_object()) return fail(".plim.config.json must be a valid object");
  auto members = jsonx::raw_members(config);
  if (!members) return fail(".plim.config.json must be a valid object");
  members->erase("deploy");
  return jsonx::write_object(*members) + "\n";
}

}  // namespace plim::sitefiles
