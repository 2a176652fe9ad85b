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
std::span<const std::pair<std::string_view, std::string_view>> editor_web() noexcept;
}

namespace plim::editor {
namespace {

// The parts of editor.js in load order. The sanitizer, the rich-text component and the
// editing modules are joined when present; the start-up script and its closing part are
// always there.
struct Part {
  std::string_view file;
  bool required;
};
constexpr Part kScriptParts[] = {
    {"vendor/purify.js", false}, {"vendor/squire.js", false}, {"startup.js", true},
    {"inline.js", false},        {"collections.js", false},   {"theme.js", false},
    {"media.js", false},         {"startup-end.js", true},
};

// Collection icon templates: template id suffix, icon name, size.
struct IconTemplate {
  std::string_view id;
  std::string_view name;
  std::string_view size;
};
constexpr IconTemplate kIconTemplates[] = {
    {"grip", "grip-vertical", "18"},
    {"remove", "x", "18"},
    {"add", "plus", "24"},
};

std::optional<std::string_view> web_file(std::string_view path) {
  for (const auto& [p, bytes] : embedded::editor_web()) {
    if (p == path) return bytes;
  }
  return std::nullopt;
}

Result<std::string_view> required(std::string_view path) {
  auto f = web_file(path);
  if (!f) return failf("missing editor file {}", path);
  return *f;
}

std::string content_type(std::string_view name) {
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  return "text/html; charset=utf-8";
}

Asset make_asset(std::string_view name, std::string bytes) {
  Asset a;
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
    auto bytes = web_file(part.file);
    if (!bytes) {
      if (part.required) return failf("missing editor file {}", part.file);
      continue;
    }
    if (!script.empty()) script += "\n;\n";
    script += *bytes;
  }
  out.files.emplace("editor.js", make_asset("editor.js", std::move(script)));

  auto ui = starter::Find("site/css/ui.css");
  if (!ui) return fail("missing starter file site/css/ui.css");
  auto own = required("editor.css");
  if (!own) return fail(own.error());
  out.files.emplace("editor.css",
                    make_asset("editor.css", std::string(*ui) + "\n" + std::string(*own)));

  auto dialogs = required("toolbar.html");
  if (!dialogs) return fail(dialogs.error());
  std::string toolbar(*dialogs);
  for (const IconTemplate& t : kIconTemplates) {
    auto svg = required("icons/" + std::string(t.name) + ".svg");
    if (!svg) return fail(svg.error());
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
  auto body_start = open + 8;
  auto close = partial->find("</script>", body_start);
  if (close == std::string_view::npos) return fail("unclosed preference initializer");
  out.toolbar_script_source = owner::script_source(partial->substr(body_start, close - body_start));
  return out;
}

const Assets& assets() {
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
