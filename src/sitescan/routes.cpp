/*
 * Turns template paths under site/ into page routes, decides whether a route may be served
 * publicly, and recognises partial templates; the three functions share no state.
 */
#include "sitescan/routes.h"

#include "base/text.h"
#include "fsafe/root.h"

namespace plim::sitescan {

std::string page_route(std::string_view path) {
  std::string r(path);
  if (has_suffix(r, ".html")) r.resize(r.size() - 5);
  r.insert(r.begin(), '/');
  // This test comes before the suffix strip, so "index.html" yields "/" and not an empty string.
  if (r == "/index") return "/";
  if (has_suffix(r, "/index")) r.resize(r.size() - 6);
  return r;
}

bool safe_url(std::string_view route) {
  if (route.empty() || route.front() != '/') return false;
  // The explicit length 3 keeps the NUL byte in the searched set; a plain literal would end before
  // it.
  if (route.find_first_of(std::string_view("\\%\0", 3)) != std::string_view::npos) return false;
  if (route == "/") return true;
  for (std::string_view el : split(route.substr(1), '/')) {
    if (el.empty() || el == "." || el == "..") return false;  // not in cleaned form
    if (el.front() == '_' || el.front() == '.') return false;
    if (to_lower_ascii(el).find(".html") != std::string::npos) return false;
  }
  return true;
}

bool is_partial_path(std::string_view path) {
  std::string_view base = fsafe::path_base(path);
  if (!has_prefix(base, "_") || !has_suffix(base, ".html")) return false;
  return path != "_404.html" && path != "_500.html";
}

}  // namespace plim::sitescan
