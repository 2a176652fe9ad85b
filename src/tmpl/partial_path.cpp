// partial_path and the defaults of CompileEnv.
#include <fmt/format.h>

#include "base/slash_path.h"
#include "base/text.h"
#include "tmpl/compiler.h"

namespace plim::tmpl {

namespace {

// Directory part of a slash path, or "." when it has no slash: "a/b/c.html" gives "a/b", and
// "home.html" gives ".".
std::string_view dir_of(std::string_view p) {
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? std::string_view(".") : p.substr(0, slash);
}

bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

}  // namespace

// Resolves a render call's partial name against the calling template. A leading slash means the
// project root; any other name is taken from the caller's directory. The last segment gets a
// leading underscore and .html: cards/item from pages/home.html joins to pages/cards/item and
// gives pages/cards/_item.html.
Result<std::string> partial_path(std::string_view name, std::string_view caller) {
  // Dots are allowed anywhere in the name so directory segments such as .. pass; the last segment
  // is held to stricter rules below.
  bool chars_ok = !name.empty() && !name.ends_with('/');
  for (char c : name) {
    if (!name_char(c) && c != '.' && c != '/') chars_ok = false;
  }
  if (!chars_ok) return fail("render requires an unquoted partial path without an extension");
  std::string_view last =
      name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
  // The last segment must start with a letter or digit and contain no dot, which turns away both
  // _item and item.html.
  bool last_ok = !last.empty() && std::isalnum(static_cast<unsigned char>(last[0])) != 0;
  for (char c : last) {
    if (!name_char(c)) last_ok = false;
  }
  if (!last_ok)
    return fail("render requires a partial name without the leading underscore or extension");
  std::string resolved = name.starts_with('/')
                             ? clean_path(name.substr(1))
                             : clean_path(std::string(dir_of(caller)) + "/" + std::string(name));
  // Checked after clean_path so that a name such as ../../x, which climbs above the root, is
  // caught.
  if (resolved == ".." || resolved.starts_with("../") || resolved.starts_with('/')) {
    return failf("partial path {} escapes the project root", quote(name));
  }
  std::string_view dir = dir_of(resolved);
  std::string file = "_";
  file.append(std::string_view(resolved).substr(
      resolved.rfind('/') == std::string::npos ? 0 : resolved.rfind('/') + 1));
  file.append(".html");
  return dir == "." ? file : clean_path(std::string(dir) + "/" + file);
}

// Defaults for an environment that provides nothing: no partials, icons, bindings, blocks or entry
// type, and only names ending in .layout.html count as layouts.
std::optional<PartialSource> CompileEnv::partial(std::string_view) { return std::nullopt; }

bool CompileEnv::is_layout(std::string_view path) { return path.ends_with(".layout.html"); }

bool CompileEnv::is_rich_snip(std::string_view) { return false; }

const boost::json::value* CompileEnv::legacy_data(std::string_view) { return nullptr; }

Result<IconResult> CompileEnv::icon(std::string_view) {
  return IconResult{std::vector<IconPiece>{}};
}

void CompileEnv::icon_missing(std::string_view, std::string) {}

Result<std::vector<MediaBinding>> CompileEnv::media_bindings(std::string_view, std::string_view) {
  return std::vector<MediaBinding>{};
}

std::optional<std::string> CompileEnv::entry_type(std::string_view) { return std::nullopt; }

Result<std::vector<MultiBlock>> CompileEnv::multisnip_blocks(std::string_view, std::string_view) {
  return std::vector<MultiBlock>{};
}

Status CompileEnv::multisnip_definition(std::string_view) { return {}; }

}  // namespace plim::tmpl
