// The email side of plim dev: how messages leave (the browser preview or real delivery) and
// the handlers that sit in front of the site server for them, the email preview pages and
// the contact form. Chosen once at start-up; later .env or configuration changes need a
// restart.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "contact/handler.h"
#include "devserver/server.h"
#include "httpd/request.h"
#include "httpd/response.h"
#include "mailer/message.h"
#include "mailer/settings.h"
#include "mailpreview/preview.h"
#include "site/project.h"

namespace plim::webapp {

struct DevMail {
  std::shared_ptr<mailer::Sender> sender;         // null: email is not configured
  std::shared_ptr<mailpreview::Preview> preview;  // set when dev.email_preview is on
  std::shared_ptr<contact::Handler> contact;      // set when contact.to is set
};

// Real delivery from the local mail settings, or null when they do not validate.
std::shared_ptr<mailer::Sender> provider_sender(const mailer::Settings& settings);

// Chooses the sender of `project` for a dev server listening on `address` ("ip:port"): the
// preview when the site asks for it (logging "Email preview is on. ..."), else delivery
// through the provider when the local mail settings validate, else none. Then makes the
// contact form when the site has a recipient, after logging what owner sign-in lacks ("Owner
// sign-in isn't set up. ..." without owners, "Owner sign-in needs email setup. ..." without a
// sender), logging "Contact forms need email setup. ..."
// when there is no sender. `server` renders the site's emails. Errors: the preview's.
Result<DevMail> prepare_dev_mail(const site::Project& project, const std::string& address,
                                 const std::shared_ptr<devserver::Server>& server,
                                 const devserver::Logger& logger);

// Whether the request is for the email preview or the contact form.
bool dev_mail_request(const DevMail& mail, const httpd::Request& r);
// Answers a request for which dev_mail_request is true.
void serve_dev_mail(const DevMail& mail, httpd::Request& r, httpd::ResponseWriter& w);

}  // namespace plim::webapp
