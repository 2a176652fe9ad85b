// The loader's steps: how `load` (load.cpp) fills a Project before it hands it out read-only.
//
// Only the site module's own .cpp files and its tests include this header. Every step takes
// the project under construction, which no other module can reach (project.h); the rest of
// the tree reads a loaded project through project.h and the read functions of the other site
// headers. The steps run in this order, each after the ones it reads from:
//
//   read_config, the content file, legacy data   load.cpp
//   collect_layouts, compile_alone, build_template (through SiteEnv)   templates.cpp
//   pages, error pages, assets                    load.cpp
//   load_emails, load_media, load_videos
//   prepare_render, prepare_multisnips (which calls add_multisnip_functions)
//   a trial render of every page, build_admin_layout, the warnings
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fsafe/root.h"
#include "site/multisnips.h"
#include "site/project.h"
#include "snips/store.h"
#include "tmpl/compiler.h"

namespace plim::site {

// What the compiler needs from the site being loaded: partials, the layout set, content,
// legacy data, media bindings and the multisnip scans.
class SiteEnv final : public tmpl::CompileEnv {
 public:
  explicit SiteEnv(Project& p) : p_(p) {}
  std::optional<tmpl::PartialSource> partial(std::string_view path) override;
  bool is_layout(std::string_view path) override;
  bool is_rich_snip(std::string_view id) override;
  const boost::json::value* legacy_data(std::string_view name) override;
  Result<std::vector<tmpl::MediaBinding>> media_bindings(std::string_view file,
                                                         std::string_view text) override;
  std::optional<std::string> entry_type(std::string_view id) override;
  Result<std::vector<tmpl::MultiBlock>> multisnip_blocks(std::string_view file,
                                                         std::string_view text) override;
  Status multisnip_definition(std::string_view card) override;
  // Icons come from the site's cache (plim/icons/), read once per load into p.icons; a
  // missing icon's first message is kept in p.missing_icons.
  Result<tmpl::IconResult> icon(std::string_view directive) override;
  void icon_missing(std::string_view name, std::string message) override;

 private:
  Project& p_;

  Result<std::string> icon_body(std::string_view name);
};

// Fills p.layouts: main.layout.html, every "*.layout.html" and every layout selected by a
// settings comment; removes layouts from the partials. Errors: "%s: %w" for a settings
// error, "_500.html must remain standalone", "%s: missing layout %q", "%s: layouts cannot
// select another layout", "%s: partials cannot select a layout".
Status collect_layouts(Project& p);

// Compiles a file alone (no layout) to check it: layouts and partials are validated so.
Status compile_alone(Project& p, const std::string& path);

// Builds the template of a page (wrapped in its layout when `is_page` and the layout
// exists) or of a standalone page. Errors: "%s: %w" with the path.
Result<std::shared_ptr<const tmpl::Template>> build_template(Project& p, const std::string& path,
                                                             bool is_page);

// Loads mailers/ of the site folder `root` into `p.emails` and renders each email once with
// no values. A site without mailers/ has no email templates. Errors: the read error of a
// missing or unreadable file, "mailers/main.layout.html needs exactly one {slot}", "email
// template exceeds limits or uses a reserved delimiter" (a source over 128 KiB or holding
// "[[MAIL"), "mailers/%s.email.html: %w" and "mailers/%s.email.txt: %w" (compile errors).
Status load_emails(const fsafe::Root& root, Project& p);

// Loads and checks (photo::CheckBytes) every photo the content uses, each file once, and
// publishes it as the asset "/media/<File>" with path "plim/media/<File>" and its bytes
// (reads from p.media_root). Errors: "photo library: <read error>", check errors, "photo
// library exceeds 64 MiB" (distinct files together).
Status load_media(Project& p);

// Opens and checks every video the project's content uses (libraries and entries, archived
// included) into p.videos under "/media/<File>" and lists each path in p.assets as
// "plim/media/<File>". A video used twice is opened once and checked against each record.
// Errors: those of sitemedia::open_video and sitemedia::check_video, "video library exceeds
// 64 MiB". On an error no handle stays open and the project is unchanged.
Status load_videos(Project& p);

// Prepares p.render_base (app, snip, data, media, videos) and p.functions from the loaded
// configuration, content and data. Called once per load, before any render.
void prepare_render(Project& p);

// Builds p.multisnips (the definitions and rows of every page route, with field values
// cleaned once) and registers the loop functions multiRows, multiValue, multiPhoto,
// multiBoundary and multiItemBoundary in p.functions. Called once per load after the pages
// are compiled; errors are those of multisnip_definitions.
Status prepare_multisnips(Project& p);

// The loop of multisnip `name` on page `route` over `items` (nullptr: no list), with every
// text field cleaned once.
MultiLoop make_loop(std::string_view route, std::string_view name, sitescan::MultiDefinition def,
                    const std::vector<snips::MultiItem>* items);

// Registers multiRows, multiValue, multiPhoto, multiBoundary and multiItemBoundary in
// p.functions; they read p.multisnips and p.content, so p must not move afterwards.
void add_multisnip_functions(Project& p);

// Compiles each sign-in page the site has (wrapped in the layout its settings comment
// selects, as pages are), renders it once for kAdminRoute with empty values to check it, and
// keeps it in p.admin_templates under its name. A missing file is skipped; a compile error
// ("%s: %w" with the path) or a render error (named for its file) fails. Called at the end of
// loading, after prepare_render.
Status build_admin_layout(Project& p);

}  // namespace plim::site
