// Email preview: a Sender for local development that shows each message in the browser
// instead of sending it.
//
// Each message is kept in memory for 10 minutes (at most 20, the oldest dropped first)
// under a random 64-character identifier, and the browser is pointed at
// <origin>/_plim/email-preview/<id>, which serve_http answers with a page showing the
// envelope, the HTML body in a sandboxed frame and the plain-text body. Only this machine's
// browser, asking for this exact origin and not from another site, gets an answer.
//
// send() and serve_http() may run on many threads at once.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "httpd/reply.h"
#include "httpd/request.h"
#include "httpd/response.h"
#include "mailer/message.h"

namespace plim::mailpreview {

inline constexpr std::string_view kPathPrefix = "/_plim/email-preview/";

using Clock = std::chrono::system_clock;
using Logger = std::function<void(std::string_view)>;
// Opens an address in the developer's browser.
using Opener = std::function<Status(const Context&, const std::string&)>;

// The default opener: runs `xdg-open <address>` from $PATH, bound to `ctx` and to a
// 3-second limit. Fails when there is no xdg-open, it fails, or it does not finish in time.
Status open_in_browser(const Context& ctx, const std::string& address);

// One previewed message.
struct Previewed {
  mailer::Message message;
  std::string id;  // 64 lower-case hexadecimal characters
  std::string from_name;
  std::string from_address;
  Clock::time_point created;
  std::string date;       // "Monday, December 14, 2026 at 2:30 PM UTC"
  std::string date_time;  // RFC 3339 to the second: "2026-12-14T14:30:00Z"
};

class Preview final : public mailer::Sender {
 public:
  struct Options {
    Logger logger;  // for the fallback line; may be empty
    Opener open = open_in_browser;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };

  // `origin` must be "http://<loopback IP>:<port>" (IPv6 in brackets) with nothing after it;
  // otherwise "email previews require a loopback HTTP address". An empty `name` shows
  // "PlimCMS"; an empty `address` shows "preview@localhost".
  static Result<std::unique_ptr<Preview>> create(std::string_view origin, std::string_view name,
                                                 std::string_view address, Options options);
  static Result<std::unique_ptr<Preview>> create(std::string_view origin, std::string_view name,
                                                 std::string_view address, Logger logger = {});

  // Keeps the message and opens it in the browser (outside the lock). When the browser does
  // not open, logs "Open this local email preview: <address>"; the send succeeds either way.
  // Errors: the error of an ended `ctx`, "email preview exceeds size limits" (an HTML or text
  // body over 256 KiB, or recipient, subject and reply address together over 8 KiB), "could
  // not create email preview".
  Status send(const Context& ctx, const mailer::Message& message) override;

  // The answer for GET and HEAD of kPathPrefix + id as a value; see the file comment.
  httpd::Reply handle(const httpd::Request& r);
  // Sends handle's answer.
  void serve_http(httpd::Request& r, httpd::ResponseWriter& w);

  [[nodiscard]] const std::string& origin() const { return origin_; }

 private:
  Preview(std::string origin, std::string host, std::string name, std::string address,
          Options options);
  // Drops messages 10 minutes old or older. Requires mu_.
  void expire(Clock::time_point now);

  std::mutex mu_;
  std::deque<Previewed> messages_;  // guarded by mu_; oldest first
  const std::string origin_;
  const std::string host_;
  const std::string name_;
  const std::string address_;
  Options options_;
};

// The preview page of one message: a complete HTML document in which every value is
// escaped.
std::string render_page(const Previewed& message);

// The two date forms of `t` in the local time zone.
std::string long_date(Clock::time_point t);
std::string rfc3339(Clock::time_point t);

}  // namespace plim::mailpreview
