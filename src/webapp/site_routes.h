// The route table of one site, the same for every host of it (plim dev, the server program):
//
//   /_plim/email-preview/...  GET, HEAD  this machine only   the email preview (when on)
//   /_plim/contact            POST       anyone              the contact form (with a recipient)
//   /admin, /admin/...        (editor)   the editor's gate   sign-in, saves, the editor's files
//   /_plim/reload             (site)     anyone, quick       the revision that open pages poll
//   /...                      (site)     visitor or owner    pages, files, videos, error pages;
//                                                            quick for requests without cookies
//
// The editor answers its own methods and refusals (its gate runs before its method check);
// the site server answers 405 with its error page.
#pragma once

#include <memory>

#include "contact/handler.h"
#include "httpd/response.h"
#include "mailpreview/preview.h"
#include "webapp/routes.h"

namespace plim::webapp {

// What answers behind the routes of a site.
struct SiteServices {
  std::shared_ptr<mailpreview::Preview> preview;  // null: no preview route
  std::shared_ptr<contact::Handler> contact;      // null: no contact route
  httpd::Handler editor;                          // /admin and below
  httpd::Handler site;                            // the site server
  httpd::QuickHandler quick_site;                 // the site server's quick path
  httpd::Handler owner_or_site;  // a page request that may carry an owner's session
};

RouteTable site_routes(const SiteServices& services);

}  // namespace plim::webapp
