/*
 * Turns one request to the contact endpoint into an httpd::Reply. handle runs the checks in a
 * fixed order and returns the matching prebuilt Answer through answer(), which adds the contact
 * security headers. Once the form passes, it takes the site's slot in SiteLimits and then the
 * shared Budget, and a SlotRelease on the stack gives both back when handle returns. deliver
 * builds the mail, through the site's templates when they are set, and sends it under a deadline;
 * serve_http only sends handle's reply.
 */
#include "contact/handler.h"

#include <optional>

#include <fmt/format.h>

#include "base/text.h"
#include "httpd/host.h"
#include "httpd/media_type.h"
#include "httpd/reply.h"
#include "httpd/security_headers.h"

namespace plim::contact {
namespace {

// One answer of the endpoint: its status and its line of text.
struct Answer {
  int status;
  std::string_view text;
};

constexpr Answer kNotFound{404, httpd::kNotFoundText};
constexpr Answer kNotPost{405, kNotPostText};
constexpr Answer kNotLocalHost{403, "Use the local address shown by plim dev."};
constexpr Answer kNotTls{403, "Contact forms require HTTPS."};
constexpr Answer kForeignOrigin{403, "Please submit the form from this site."};
constexpr Answer kQuery{400, "Form settings cannot be supplied in the URL."};
constexpr Answer kNotUrlencoded{415, "Use a standard form without file uploads."};
constexpr Answer kUnreadable{400, "The form is too large or invalid."};
constexpr Answer kBadFields{400, "The form contains unsupported or repeated fields."};
constexpr Answer kBadValues{400,
                            "Enter your name (up to 100 characters), email address and message "
                            "(up to 5,000 characters)."};
constexpr Answer kNoSenderLocal{503,
                                "Email delivery is not configured. Set RESEND_API_KEY and "
                                "PLIM_EMAIL_FROM to a verified sender address, then restart plim "
                                "dev."};
constexpr Answer kNoSender{503,
                           "Email delivery is unavailable. Please contact the site owner "
                           "directly."};
constexpr Answer kNoClient{400, "Could not identify the connection."};
constexpr Answer kSiteLimit{429, "Too many submissions. Please try again later."};
constexpr Answer kBudgetLimit{429, "Contact delivery is busy. Please try again later."};
constexpr Answer kNotDelivered{502,
                               "We couldn't confirm delivery. Please try again later or contact "
                               "us directly."};
constexpr Answer kReceived{200, "Thank you. Your form was received."};
constexpr Answer kAccepted{200,
                           "Thank you. Your message was accepted for delivery. You can return "
                           "to the previous page."};

constexpr std::string_view kSubject = "New website contact message";
constexpr std::string_view kRetryAfter = "900";

// The answer `a` with the contact form's headers, as a value.
httpd::Reply answer(const Answer& a) {
  httpd::Reply reply;
  httpd::set_security_headers(reply.headers(), httpd::HeaderSet::kContact);
  // Refusals go through http_error with the answer's text and status; the two 200 answers write
  // their text with a trailing newline.
  if (a.status >= 400) {
    httpd::http_error(reply, a.text, a.status);
  } else {
    reply.write_header(a.status);
    (void)reply.write(fmt::format("{}\n", a.text));
  }
  return reply;
}

httpd::Reply refuse_for_now(const Answer& a) {
  httpd::Reply reply = answer(a);
  // 900 seconds, the 15 minutes of a client's window.
  reply.headers().set("Retry-After", kRetryAfter);
  return reply;
}

// The refusal of the origin checks of local or normal mode, or null when the request may go on.
const Answer* untrusted_origin(const httpd::Request& r, bool local) {
  if (local && !httpd::is_local_host(r.host)) return &kNotLocalHost;
  if (!local && !r.tls) return &kNotTls;
  std::string origin = (local ? "http://" : "https://") + r.host;
  if (r.headers.get("Origin") != origin) return &kForeignOrigin;
  return nullptr;
}

// Frees the site's delivery slot and the budget's when the request ends, however it ends.
class SlotRelease {
 public:
  explicit SlotRelease(SiteLimits& site) : site_(site) {}
  // The budget is released only when hold() was called, so a refused acquire frees just the site's
  // slot.
  ~SlotRelease() {
    if (budget_) budget_->release();
    site_.finish();
  }
  SlotRelease(const SlotRelease&) = delete;
  SlotRelease& operator=(const SlotRelease&) = delete;
  void hold(Budget& budget) { budget_ = &budget; }

 private:
  SiteLimits& site_;
  Budget* budget_ = nullptr;
};

}  // namespace

// A null budget is replaced here, so budget_ is never null and handle dereferences it unchecked.
Handler::Handler(Config config, std::string site, std::shared_ptr<mailer::Sender> sender,
                 std::shared_ptr<Budget> budget, bool local, Logger logger,
                 RenderEmail render_email, std::function<Clock::time_point()> now)
    : config_(std::move(config)),
      site_(std::move(site)),
      sender_(std::move(sender)),
      budget_(budget ? std::move(budget) : std::make_shared<Budget>()),
      local_(local),
      logger_(std::move(logger)),
      render_email_(std::move(render_email)),
      now_(std::move(now)) {}

void Handler::serve_http(httpd::Request& r, httpd::ResponseWriter& w) {
  httpd::send_reply(handle(r), w);
}

httpd::Reply Handler::handle(httpd::Request& r) {
  // Comparing raw_path as well refuses an escaped spelling whose decoded path would match.
  if (r.path != kPath || r.raw_path != kPath || config_.to.empty()) return answer(kNotFound);
  if (r.method != "POST") {
    httpd::Reply reply = answer(kNotPost);
    reply.headers().set("Allow", "POST");
    return reply;
  }
  if (const Answer* refused = untrusted_origin(r, local_)) return answer(*refused);
  // Also a bare "?": nothing about the form may come from the URL.
  if (r.target.find('?') != std::string::npos) return answer(kQuery);
  auto type = httpd::parse_media_type(r.headers.get("Content-Type"));
  if (!type || type->type != "application/x-www-form-urlencoded") return answer(kNotUrlencoded);
  // The read is bounded at kMaxFormBytes, 32768 bytes; an oversized body and a failed read get the
  // same 400.
  auto body = httpd::read_body(r, kMaxFormBytes);
  if (!body) return answer(kUnreadable);
  auto form = read_submission(*body);
  if (!form) {
    // Every FormError value returns here, so past the switch the form holds a value.
    switch (form.error()) {
      case FormError::kMalformed:
        return answer(kUnreadable);
      case FormError::kFields:
        return answer(kBadFields);
      case FormError::kValues:
        return answer(kBadValues);
    }
  }

  auto succeed = [&](const Answer& text) {
    // With a success path, the visitor gets a 303 redirect that carries the same security headers
    // instead of the text.
    if (config_.success_path.empty()) return answer(text);
    httpd::Reply reply;
    httpd::set_security_headers(reply.headers(), httpd::HeaderSet::kContact);
    httpd::redirect(r, reply, config_.success_path, 303);
    return reply;
  };
  // A filled honeypot looks like success before the sender, client and limits are checked, so
  // nothing is sent or counted.
  if (!form->website.empty()) return succeed(kReceived);
  if (!sender_) return answer(local_ ? kNoSenderLocal : kNoSender);
  auto client = httpd::split_host_port(r.remote_addr);
  // The host is the limit key; a missing port also refuses.
  if (!client || client->host.empty() || client->port.empty()) return answer(kNoClient);

  // SlotRelease is built only after allow succeeds, so finish() runs only for a taken slot; a
  // budget refusal still leaves the submission counted.
  if (!limits_.allow(client->host, now_())) return refuse_for_now(kSiteLimit);
  SlotRelease slots(limits_);
  if (!budget_->acquire(now_())) return refuse_for_now(kBudgetLimit);
  slots.hold(*budget_);

  // The log line names only the site, not the delivery error.
  if (auto st = deliver(r.ctx, *form); !st) {
    log(fmt::format("Contact delivery failed for site {}", quote(site_)));
    return answer(kNotDelivered);
  }
  log(fmt::format("Contact message accepted for site {}", quote(site_)));
  return succeed(kAccepted);
}

Status Handler::deliver(const Context& ctx, const Submission& s) const {
  mailer::Message m;
  m.to = config_.to;
  m.reply_to = s.email;
  m.subject = kSubject;
  m.text = "Name: " + s.name + "\nEmail: " + s.email + "\n\n" + s.message;
  // Without templates, the plain text above is sent alone; a rendering error fails before anything
  // is sent.
  if (render_email_) {
    auto bodies =
        render_email_("contact", {{"name", s.name}, {"address", s.email}, {"message", s.message}});
    if (!bodies) return fail(bodies.error());
    m.text = std::move(bodies->text);
    m.html = std::move(bodies->html);
  }
  // The deadline is derived from the request's context; cancel() ends the derived context once
  // send returns.
  Context limited = ctx.with_timeout(kDeliveryTimeout);
  auto st = sender_->send(limited, m);
  limited.cancel();
  return st;
}

void Handler::log(std::string_view line) const {
  if (logger_) logger_(line);
}

}  // namespace plim::contact
