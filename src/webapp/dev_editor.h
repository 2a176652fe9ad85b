// The owner tools of plim dev: the checks before owner sessions are stored in the site
// folder, and the editor in front of the site server, rebuilt when the owner list, the idle
// days or the local mail settings change.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "devserver/server.h"
#include "editor/handler.h"
#include "httpd/request.h"
#include "httpd/response.h"
#include "mailer/message.h"
#include "mailer/settings.h"
#include "site/access.h"
#include "site/project.h"

namespace plim::webapp {

// The session file of a dev server.
inline constexpr std::string_view kDevSessionFile = "plim/runtime/sessions.json";

// Refuses a Git repository that tracks plim/runtime/ or plim/media/*.mp4 (sessions and
// videos must stay out of commits), creates the private runtime folder with its ignore rules,
// and prunes the session file with the project's owners. Errors:
//   "Could not check Git tracking for session files."
//   "Session files or video files are tracked by Git. Remove plim/runtime/ and
//    plim/media/*.mp4 from Git tracking before starting dev."
//   "Could not check this site's Git repository before storing sessions."
//   the runtime folder's and the session file's errors.
Status prepare_local_sessions(const Context& ctx, const site::Project& project);

// Sends each request that is not for the email preview or the contact form: an editor path
// or a request with cookies goes through the editor (a public page then in owner mode when the
// browser is signed in); everything else straight to the site server.
//
// Thread safety: serve may run on many threads. One lock covers reading the settings and
// rebuilding the editor; requests then run on the editor they found, concurrently.
class DevEditor {
 public:
  // `preview` is the email preview when it is on (it is then the sender), else null.
  DevEditor(std::string folder, std::shared_ptr<devserver::Server> server,
            std::shared_ptr<mailer::Sender> preview, devserver::Logger logger);

  // Whether the request needs the editor (an editor path or a Cookie header).
  static bool wants(const httpd::Request& r);

  void serve(httpd::Request& r, httpd::ResponseWriter& w);

 private:
  // The editor for the current settings, built when they changed; null when the request
  // has been answered or belongs to the site server (see serve).
  std::shared_ptr<editor::Handler> current(httpd::Request& r, httpd::ResponseWriter& w,
                                           bool* answered);

  std::string folder_;
  std::shared_ptr<devserver::Server> server_;
  std::shared_ptr<mailer::Sender> preview_;
  devserver::Logger logger_;

  std::mutex mu_;
  std::shared_ptr<editor::Handler> handler_;    // guarded by mu_
  site::AdminAccess built_admin_;               // guarded by mu_
  std::optional<mailer::Settings> built_mail_;  // guarded by mu_
};

}  // namespace plim::webapp
