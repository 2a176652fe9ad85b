// Public URLs of the files under site/.
#pragma once

#include <string>
#include <string_view>

namespace plim::sitescan {

// The page route of a path relative to site/: drop ".html", put "/" in front, "/index"
// becomes "/" and a final "/index" is dropped ("about/index.html" -> "/about").
std::string page_route(std::string_view path);

// A route is public when it is not empty, begins with "/", holds no backslash, NUL or "%",
// equals its cleaned form, has no element beginning with "_" or "." and no element that
// contains ".html" in any letter case.
bool safe_url(std::string_view route);

// True for the paths that are partials: an ".html" file whose own name begins with "_",
// except the top-level error pages _404.html and _500.html.
bool is_partial_path(std::string_view path);

}  // namespace plim::sitescan
