// The contact-form endpoint of one site.
//
// A plain HTML form posts to /_plim/contact (URL-encoded; fields name, email, message and
// the honeypot website, see submission.h). The handler checks the request, the form and the
// limits (limits.h), emails the submission to the site's recipient with the visitor's
// address as the reply address, and answers with a short plain text or a 303 redirect to
// the site's success page. The checks run in this order, each with its own answer:
//
//   404 "404 page not found"            the path is not exactly /_plim/contact (also not in an
//                                       escaped form), or the site has no recipient
//   405 (Allow: POST)                   a method other than POST
//   403                                 local mode: Host is not localhost or a loopback IP;
//                                       normal mode: the connection is not TLS
//   403                                 Origin is not http:// (local) or https:// + Host
//   400                                 a query string in the URL (the body is not read)
//   415                                 a Content-Type other than a URL-encoded form
//   400                                 a body over 32 KiB, or not a URL-encoded form
//   400                                 unknown or repeated fields
//   400                                 a name, email or message outside the rules
//   success, nothing sent               the honeypot is filled
//   503                                 email is not configured (no sender)
//   400                                 the client address cannot be read
//   429 (Retry-After: 900)              the site's or the client's limit, or a delivery of
//                                       this site in progress
//   429 (Retry-After: 900)              the shared delivery budget is used up or busy
//   502                                 rendering or sending failed (logged with the site)
//   303 to the success path, or 200     delivered (logged with the site)
//
// Every answer is "text/plain; charset=utf-8" with "Cache-Control: no-store",
// "X-Content-Type-Options: nosniff" and "Referrer-Policy: no-referrer". The visitor never
// sees delivery details. Refused submissions and honeypot hits count against no limit;
// every submission that passes the limits counts, delivered or not.
//
// Thread safety: serve_http may run on many threads at once. A delivery runs under a
// deadline of 10 seconds taken from the request's context, with no lock held.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "contact/config.h"
#include "contact/limits.h"
#include "contact/submission.h"
#include "httpd/reply.h"
#include "httpd/request.h"
#include "httpd/response.h"
#include "mailer/message.h"

namespace plim::contact {

inline constexpr std::string_view kPath = "/_plim/contact";
// The text of the answer to a method other than POST (405, "Allow: POST").
inline constexpr std::string_view kNotPostText = "Please submit the contact form from the site.";
inline constexpr Clock::duration kDeliveryTimeout = std::chrono::seconds(10);

// Renders a site email ("contact") with the given values: the message's HTML and text.
using RenderEmail = std::function<Result<mailer::Message>(
    std::string_view name, const std::map<std::string, std::string>& values)>;
// Receives one log line (no prefix, no timestamp). May be called from many threads.
using Logger = std::function<void(std::string_view)>;

class Handler {
 public:
  // The handler of one site, with no client counted yet.
  //   config        the site's contact settings (validated); an empty `to` answers 404
  //   site          the site's identity in log lines (plim dev uses the site folder)
  //   sender        null when email is not configured
  //   budget        the delivery budget, shared by every site of the process; null gives
  //                 this handler one of its own
  //   local         local development mode (plain HTTP on a loopback host) instead of TLS
  //   logger        may be empty
  //   render_email  the site's email templates; may be empty (a plain-text message is sent)
  //   now           the clock of the limits
  Handler(Config config, std::string site, std::shared_ptr<mailer::Sender> sender,
          std::shared_ptr<Budget> budget, bool local, Logger logger, RenderEmail render_email,
          std::function<Clock::time_point()> now = Clock::now);
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  // The answer to one request as a value; see the file comment. Writes nothing.
  httpd::Reply handle(httpd::Request& r);
  // Sends handle's answer.
  void serve_http(httpd::Request& r, httpd::ResponseWriter& w);

  // The site's limits for one submission from `client` at `now` (SiteLimits::allow).
  bool allow(std::string_view client, Clock::time_point now) { return limits_.allow(client, now); }

 private:
  // Sends the submission; the error of rendering or sending.
  Status deliver(const Context& ctx, const Submission& s) const;
  void log(std::string_view line) const;

  const Config config_;
  const std::string site_;
  const std::shared_ptr<mailer::Sender> sender_;
  const std::shared_ptr<Budget> budget_;
  const bool local_;
  const Logger logger_;
  const RenderEmail render_email_;
  const std::function<Clock::time_point()> now_;
  SiteLimits limits_;
};

}  // namespace plim::contact
