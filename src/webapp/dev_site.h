// DevSite: the web application of `plim dev` for one site folder, and the services behind its
// routes: the site server (with its folder watcher), the email side (preview or delivery, the
// contact form) and the owner editor.
//
// Its routes are the site table (site_routes.h) over these services.
//
// Thread safety: app() may serve many requests at once; create runs once at start-up.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "devserver/server.h"
#include "site/project.h"
#include "webapp/app.h"
#include "webapp/dev_editor.h"
#include "webapp/dev_mail.h"
#include "webapp/site_routes.h"

namespace plim::webapp {

class DevSite {
 public:
  // The application of the site in `folder`, loaded as `project`, served at `address`
  // ("ip:port", the listener's real address: the email preview's links need it). Logs the
  // project's start-up notes (see prepare_dev_mail). Errors: the email preview's.
  static Result<std::unique_ptr<DevSite>> create(std::string folder,
                                                 std::shared_ptr<const site::Project> project,
                                                 const std::string& address,
                                                 devserver::Logger logger);

  [[nodiscard]] const App& app() const { return *app_; }
  [[nodiscard]] devserver::Server& server() { return *server_; }

 private:
  DevSite() = default;

  std::shared_ptr<devserver::Server> server_;
  DevMail mail_;
  std::shared_ptr<DevEditor> editor_;
  std::unique_ptr<App> app_;
};

}  // namespace plim::webapp
