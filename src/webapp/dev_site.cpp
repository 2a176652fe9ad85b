/*
 * Builds the dev application in a fixed order: the site server first, then the email side that
 * renders through it, then the editor that shares the server and the preview, and last the route
 * table. Every handler in the table captures a shared pointer to its service, so each service
 * lives as long as the table does.
 */
#include "webapp/dev_site.h"

namespace plim::webapp {

Result<std::unique_ptr<DevSite>> DevSite::create(std::string folder,
                                                 std::shared_ptr<const site::Project> project,
                                                 const std::string& address,
                                                 devserver::Logger logger) {
  // The constructor is private, so a DevSite comes only from here, and plain new is used because
  // make_unique cannot reach a private constructor.
  std::unique_ptr<DevSite> s(new DevSite());
  s->server_ = std::make_shared<devserver::Server>(project, logger);
  auto mail = prepare_dev_mail(*project, address, s->server_, logger);
  // A failure from the email side ends creation before the editor or the routes exist.
  if (!mail) return fail(mail.error());
  s->mail_ = std::move(*mail);
  s->editor_ = std::make_shared<DevEditor>(std::move(folder), s->server_, s->mail_.preview, logger);

  SiteServices services;
  services.preview = s->mail_.preview;
  services.contact = s->mail_.contact;
  auto editor = s->editor_;
  services.editor = [editor](httpd::Request& r, httpd::ResponseWriter& w) { editor->serve(r, w); };
  auto server = s->server_;
  services.site = [server](httpd::Request& r, httpd::ResponseWriter& w) {
    server->serve_http(r, w);
  };
  services.quick_site = [server](httpd::Request& r, httpd::ResponseWriter& w) {
    return server->serve_quickly(r, w);
  };
  // Requests that may be an owner's go through the editor, which serves visitors' pages
  // from the site server unchanged.
  services.owner_or_site = services.editor;
  // The table is built from `services` and keeps its own copies of the handlers, so the captured
  // pointers keep the server and editor alive after `services` goes out of scope.
  s->app_ = std::make_unique<App>(site_routes(services));
  return s;
}

}  // namespace plim::webapp
