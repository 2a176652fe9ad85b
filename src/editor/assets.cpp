/*
 * Builds the editor's static files from tables embedded in the executable and keeps them in
 * memory. editor.js joins the script parts in a fixed order, with the source-map comment cut from
 * vendor parts. editor.css is the starter's ui.css followed by the editor's stylesheets.
 * toolbar.html is the dialogs file followed by one compiled icon template per entry of
 * kIconTemplates. The policy source of the starter toolbar partial's inline script is also derived
 * here. assets() runs the build once and ends the process if it fails.
 */
#include "editor/assets.h"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>

#include "base/encoding.h"
#include "icons/compile.h"
#include "owner/signin.h"
#include "starter/files.h"

namespace plim::embedded {
// Each table holds (path, bytes) pairs; required() scans one of them linearly.
std::span<const std::pair<std::string_view, std::string_view>> editor_web() noexcept;
std::span<const std::pair<std::string_view, std::string_view>> editor_vendor() noexcept;
}  // namespace plim::embedded

namespace plim::editor {
namespace {

// The parts of editor.js in load order: the sanitizer and the rich-text component from npm,
// then our start-up script, which the editing modules continue and the closing part ends.
enum class Source { kWeb, kVendor };
// source chooses which embedded table the file is looked up in.
struct Part {
  Source source;
  std::string_view file;
};
// Order matters: each part is appended after the previous one, so a part may rely on what earlier
// parts defined.
constexpr Part kScriptParts[] = {
    {Source::kVendor, "purify.js"}, {Source::kVendor, "squire.js"},   {Source::kWeb, "startup.js"},
    {Source::kWeb, "inline.js"},    {Source::kWeb, "collections.js"}, {Source::kWeb, "theme.js"},
    {Source::kWeb, "media.js"},     {Source::kWeb, "startup-end.js"},
};

// The parts of editor.css after the starter's ui.css: the toolbar and dialogs, the collection
// overlay and photo chooser, the theme panel.
constexpr std::string_view kStyleParts[] = {"editor.css", "collections.css", "theme.css"};

// Collection icon templates: template id suffix, icon name, size.
struct IconTemplate {
  std::string_view id;
  std::string_view name;
  std::string_view size;
};
// Each entry becomes a template whose id is "collection-" plus id, for example "collection-add"
// for the plus icon at size 24.
constexpr IconTemplate kIconTemplates[] = {
    {"grip", "grip-vertical", "18"},
    {"remove", "x", "18"},
    {"add", "plus", "24"},
};

// Defaults to the web table. The first pair whose path matches exactly wins, and no match fails
// with "missing editor file <path>".
Result<std::string_view> required(std::string_view path, Source source = Source::kWeb) {
  auto table = source == Source::kWeb ? embedded::editor_web() : embedded::editor_vendor();
  for (const auto& [p, bytes] : table) {
    if (p == path) return bytes;
  }
  return failf("missing editor file {}", path);
}

// A minified vendor script without its source map comment: the map is not served.
std::string_view without_source_map(std::string_view script) {
  // Trailing line breaks are trimmed first so that a map comment on the final line is still found.
  // For example, "a();\n//# sourceMappingURL=m.map\n" trims to end at "m.map", the last line is
  // that comment, and "a();\n" is returned.
  while (!script.empty() && (script.back() == '\n' || script.back() == '\r'))
    script.remove_suffix(1);
  auto line = script.rfind('\n');
  auto last = line == std::string_view::npos ? script : script.substr(line + 1);
  if (last.starts_with("//# sourceMappingURL=")) script.remove_suffix(last.size());
  return script;
}

// Anything that is neither .js nor .css, here toolbar.html, is labelled HTML.
std::string content_type(std::string_view name) {
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  return "text/html; charset=utf-8";
}

Asset make_asset(std::string_view name, std::string bytes) {
  Asset a;
  // The quoted SHA-256 of the bytes, so the ETag changes whenever the content does.
  a.etag = "\"" + sha256_hex(bytes) + "\"";
  a.content_type = content_type(name);
  a.bytes = std::move(bytes);
  return a;
}

}  // namespace

Result<Assets> build_assets() {
  Assets out;

  std::string script;
  for (const Part& part : kScriptParts) {
    auto bytes = required(part.file, part.source);
    if (!bytes) return fail(bytes.error());
    // "\n;\n" goes between parts but never before the first. A part that ends in a line comment or
    // lacks a final semicolon therefore cannot run into the next one.
    if (!script.empty()) script += "\n;\n";
    script += part.source == Source::kVendor ? without_source_map(*bytes) : *bytes;
  }
  out.files.emplace("editor.js", make_asset("editor.js", std::move(script)));

  auto ui = starter::Find("site/css/ui.css");
  if (!ui) return fail("missing starter file site/css/ui.css");
  std::string style(*ui);
  for (std::string_view file : kStyleParts) {
    auto part = required(file);
    if (!part) return fail(part.error());
    style += "\n";
    style += *part;
  }
  out.files.emplace("editor.css", make_asset("editor.css", std::move(style)));

  auto dialogs = required("toolbar.html");
  if (!dialogs) return fail(dialogs.error());
  std::string toolbar(*dialogs);
  for (const IconTemplate& t : kIconTemplates) {
    // Icon sources come from the web table under icons/<name>.svg.
    auto svg = required("icons/" + std::string(t.name) + ".svg");
    if (!svg) return fail(svg.error());
    // The icon is compiled from an inline "{icon name size="N"}" tag against that SVG.
    auto markup = icons::compile_icon_markup(
        "{icon " + std::string(t.name) + " size=\"" + std::string(t.size) + "\"}", *svg);
    if (!markup) return fail(wrap(markup.error(), "icon " + std::string(t.name)));
    toolbar += "<template id=\"collection-" + std::string(t.id) + "\">" + *markup + "</template>\n";
  }
  out.files.emplace("toolbar.html", make_asset("toolbar.html", std::move(toolbar)));

  auto partial = starter::Find("site/admin/_toolbar.html");
  if (!partial) return fail("missing preference initializer");
  auto open = partial->find("<script>");
  if (open == std::string_view::npos) return fail("missing preference initializer");
  // 8 is the length of "<script>", so body_start is the first byte of the script body.
  auto body_start = open + 8;
  auto close = partial->find("</script>", body_start);
  if (close == std::string_view::npos) return fail("unclosed preference initializer");
  // The policy source is computed over exactly the bytes between the tags, with no trimming.
  out.toolbar_script_source = owner::script_source(partial->substr(body_start, close - body_start));
  return out;
}

const Assets& assets() {
  // Function-local static initialisation runs the build once, even with concurrent first callers.
  // The Assets object is never deleted, so the reference returned stays valid for the rest of the
  // process.
  static const Assets* built = [] {
    auto a = build_assets();
    if (!a) {
      std::fprintf(stderr, "plim: editor assets: %s\n", a.error().message().c_str());
      std::exit(1);
    }
    return new Assets(std::move(*a));
  }();
  return *built;
}

}  // namespace plim::editor
