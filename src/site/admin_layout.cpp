/*
 * Builds each sign-in template the site has, test-renders it for the admin route with no values,
 * and stores it in Project::admin_templates. Absent files are skipped, and the first failure stops
 * the build.
 */
#include "site/admin_layout.h"

#include <boost/json/object.hpp>

#include "site/load_steps.h"
#include "site/render.h"
#include "sitescan/file_error.h"

namespace plim::site {

Status build_admin_layout(Project& p) {
  const boost::json::object no_values;
  for (std::string_view name : kAdminTemplates) {
    std::string file = "admin/" + std::string(name) + ".html";
    if (!p.files.contains(file)) continue;
    auto tmpl = build_template(p, file, true);
    if (!tmpl) return fail(tmpl.error());
    Page page{file, std::move(*tmpl)};
    if (auto out = render_page(p, page, kAdminRoute, &no_values); !out)
      return fail(sitescan::in_file(out.error(), file));
    p.admin_templates.emplace(name, std::move(page));
  }
  return {};
}

}  // namespace plim::site
