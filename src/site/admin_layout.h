// The sign-in pages of a site: the templates under site/admin/ that the owner editor shows
// (sign-in, code entry, setup instructions, save error).
#pragma once

#include <array>
#include <string_view>

#include "base/error.h"
#include "site/project.h"

namespace plim::site {

// The template names, in the order they are built; each is the file admin/<name>.html.
inline constexpr std::array<std::string_view, 4> kAdminTemplates = {"index", "code", "setup",
                                                                    "error"};
// The route the sign-in pages are rendered for.
inline constexpr std::string_view kAdminRoute = "/admin";

// Compiles each sign-in page the site has (wrapped in the layout its settings comment
// selects, as pages are), renders it once for kAdminRoute with empty values to check it, and
// keeps it in p.admin_templates under its name. A missing file is skipped; a compile error
// ("%s: %w" with the path) or a render error (named for its file) fails. Called at the end of
// loading, after prepare_render.
Status build_admin_layout(Project& p);

}  // namespace plim::site
