// Rendering pages with the values templates can use.
#pragma once

#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "site/project.h"

namespace plim::site {

// The title of a route: the content store's title when set, "Home" for "/", else the
// route's last element with "-" as spaces and its first letter upper-cased.
std::string page_title(const Project& p, std::string_view route);

// Renders `page` for `route`. `admin` becomes the template's `admin` value (owner values,
// sign-in page values) and, when `owner` is set, app.current_admin; `owner_preview` marks a
// render for a signed-in owner's editor. Errors are the template's execution errors.
Result<std::string> render_page(const Project& p, const Page& page, std::string_view route,
                                const boost::json::object* admin = nullptr, bool owner = false,
                                bool owner_preview = false);

// The page of `route` rendered in owner-preview mode with no owner signed in, as the editor's
// questions about a page see it. Errors: "unknown page" when the route is not a page, and
// render errors.
Result<std::string> render_owner_preview(const Project& p, std::string_view route);

}  // namespace plim::site
