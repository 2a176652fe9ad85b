// Compiling a site's templates: the layout set, partial checks and page templates.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "site/project.h"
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

}  // namespace plim::site
