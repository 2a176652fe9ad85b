/*
 * Builds the mail parts of plim dev: a provider sender from the local settings, the email preview
 * when the project turns it on, and the contact form handler. It also routes the preview and
 * contact paths to them. When the preview is on, it replaces the provider as the sender.
 */
#include "webapp/dev_mail.h"

#include "localenv/localenv.h"
#include "mailer/resend.h"

namespace plim::webapp {

std::shared_ptr<mailer::Sender> provider_sender(const mailer::Settings& settings) {
  // Invalid settings or a failing Resend client give null, which prepare_dev_mail reports as
  // missing email setup.
  if (!settings.validate()) return nullptr;
  auto resend = mailer::new_resend(settings);
  if (!resend) return nullptr;
  return std::make_shared<mailer::Resend>(std::move(*resend));
}

Result<DevMail> prepare_dev_mail(const site::Project& project, const std::string& address,
                                 const std::shared_ptr<devserver::Server>& server,
                                 const devserver::Logger& logger) {
  DevMail mail;
  auto settings = localenv::local_settings(project.root);
  if (settings) mail.sender = provider_sender(*settings);
  if (project.dev.email_preview) {
    // The preview's name comes from the local settings and falls back to the site name; its from
    // address is empty when there are no settings.
    std::string name = settings && !settings->name.empty() ? settings->name : project.site_name();
    std::string from = settings ? settings->from : "";
    auto preview = mailpreview::Preview::create("http://" + address, name, from, logger);
    if (!preview) return fail(preview.error());
    mail.preview = std::move(*preview);
    mail.sender = mail.preview;
    logger("Email preview is on. Messages open in your browser and are not sent.");
  }
  if (project.admin.emails.empty()) {
    logger("Owner sign-in isn't set up. Run plim admin when you're ready.");
  } else if (!mail.sender) {
    logger("Owner sign-in needs email setup. Run plim email.");
  }
  if (!project.contact.to.empty()) {
    contact::RenderEmail render = [server](std::string_view name,
                                           const std::map<std::string, std::string>& values) {
      return server->render_email(name, values);
    };
    // The contact handler is built even with a null sender and gets its own new Budget; the log
    // line below then tells the owner to set up email.
    mail.contact = std::make_shared<contact::Handler>(project.contact, project.root, mail.sender,
                                                      std::make_shared<contact::Budget>(), true,
                                                      logger, std::move(render));
    if (!mail.sender) logger("Contact forms need email setup. Run plim email, then restart dev.");
  }
  return mail;
}

bool dev_mail_request(const DevMail& mail, const httpd::Request& r) {
  // This must match what serve_dev_mail handles: with the preview off, preview paths are not
  // claimed.
  return (mail.preview && r.path.starts_with(mailpreview::kPathPrefix)) ||
         (mail.contact && r.path == contact::kPath);
}

void serve_dev_mail(const DevMail& mail, httpd::Request& r, httpd::ResponseWriter& w) {
  if (mail.preview && r.path.starts_with(mailpreview::kPathPrefix)) {
    mail.preview->serve_http(r, w);
  } else if (mail.contact) {
    mail.contact->serve_http(r, w);
  }
}

}  // namespace plim::webapp
