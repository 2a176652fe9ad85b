/*
 * Builds the site's route table from its services, adding the preview and contact routes only when
 * those services exist. Order matters because find takes the first match. The specific routes come
 * before the "/" prefix route, which matches every path, so "/_plim/reload" or "/admin" reaches
 * its own handler instead of the owner-or-visitor one.
 */
#include "webapp/site_routes.h"

#include "httpd/reply.h"

namespace plim::webapp {

RouteTable site_routes(const SiteServices& services) {
  std::vector<Route> routes;
  // The lambda copies the shared pointer, so the preview lives as long as the table.
  if (auto preview = services.preview) {
    routes.push_back({.path = mailpreview::kPathPrefix,
                      .match = Match::kPrefix,
                      .methods = "GET, HEAD",
                      .gate = Gate::kLoopback,
                      .headers = httpd::HeaderSet::kEmailPreview,
                      .handler = [preview](httpd::Request& r, httpd::ResponseWriter& w) {
                        httpd::send_reply(preview->handle(r), w);
                      }});
  }
  if (auto contact = services.contact) {
    // An exact route that takes only POST; any other method is refused 405 with the contact form's
    // own text and "Allow: POST".
    routes.push_back({.path = contact::kPath,
                      .methods = "POST",
                      .not_allowed_text = contact::kNotPostText,
                      .headers = httpd::HeaderSet::kContact,
                      .handler = [contact](httpd::Request& r, httpd::ResponseWriter& w) {
                        httpd::send_reply(contact->handle(r), w);
                      }});
  }
  // "/admin" needs its own exact route because the "/admin/" prefix does not match it. Neither
  // route has a method list, since the editor checks methods after its own gate.
  routes.push_back(
      {.path = "/admin", .headers = httpd::HeaderSet::kAdminPage, .handler = services.editor});
  routes.push_back({.path = "/admin/",
                    .match = Match::kPrefix,
                    .headers = httpd::HeaderSet::kAdminPage,
                    .handler = services.editor});
  // Public, with no cookie check in quick, so open pages can poll it on the I/O thread even when
  // they send an owner's cookie.
  routes.push_back({.path = "/_plim/reload",
                    .headers = httpd::HeaderSet::kSitePage,
                    .handler = services.site,
                    .quick_handler = services.quick_site});
  // Comes last because it matches every path. Under the owner gate, any request with a Cookie
  // header skips the quick path and is answered on a worker.
  routes.push_back({.path = "/",
                    .match = Match::kPrefix,
                    .gate = Gate::kVisitorOrOwner,
                    .headers = httpd::HeaderSet::kSitePage,
                    .handler = services.owner_or_site,
                    .quick_handler = services.quick_site});
  return RouteTable(std::move(routes));
}

}  // namespace plim::webapp
