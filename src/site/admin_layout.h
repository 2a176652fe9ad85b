// The sign-in pages of a site: the templates under site/admin/ that the owner editor shows
// (sign-in, code entry, setup instructions, save error). The loader builds them into
// Project::admin_templates (build_admin_layout, load_steps.h).
#pragma once

#include <array>
#include <string_view>

namespace plim::site {

// The template names, in the order they are built; each is the file admin/<name>.html.
inline constexpr std::array<std::string_view, 4> kAdminTemplates = {"index", "code", "setup",
                                                                    "error"};
// The route the sign-in pages are rendered for.
inline constexpr std::string_view kAdminRoute = "/admin";

}  // namespace plim::site
