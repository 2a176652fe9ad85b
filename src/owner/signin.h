// Email-code sign-in and owner sessions for one editor handler.
//
// A browser signs in like this: the login page gives it a login token (cookie, 10 minutes)
// that doubles as the form's anti-forgery value; a code request stores a challenge under the
// token's digest and, for an owner, emails a six-digit code in the background; a code check
// that matches creates a session in the session file (see session_file.h) and sets the
// session cookie. Every answer to a code request looks the same whether the address is an
// owner or not, and no token or code is ever logged.
//
// Challenges and rate-limit buckets live in memory and are lost with the SignIn; sessions live
// in their file. Thread safety: every method may be called from many request threads at
// once; one mutex guards the maps and every session transaction and is never held while
// mail is sent or a page is rendered.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "httpd/cookie.h"
#include "httpd/form.h"
#include "httpd/reply.h"
#include "httpd/request.h"
#include "httpd/response.h"
#include "mailer/message.h"
#include "owner/session_file.h"
#include "owner/tokens.h"

namespace plim::owner {

// Text values of an admin page: name, email, csrf, version, message, instructions, draft.
using PageValues = std::map<std::string, std::string>;
// Renders admin page `page` ("login", "verify", "setup", "error") with `values`.
using PageRenderer =
    std::function<Result<std::string>(std::string_view page, const PageValues& values)>;
// Renders site email `name` with text values.
using EmailRenderer = std::function<Result<mailer::Message>(
    std::string_view name, const std::map<std::string, std::string>& values)>;
using Logger = std::function<void(std::string_view)>;
using Clock = std::function<std::chrono::system_clock::time_point()>;

struct Options {
  EmailRenderer render_email;                  // optional: the site's "sign-in" email
  std::string session_path;                    // the session file
  int session_idle_days = 0;                   // 0 means 30
  PageRenderer render;                         // optional: without it admin pages answer 500
  std::function<std::string()> reload_script;  // local mode: the live-reload script body
  std::vector<std::string> emails;             // owner addresses, normalised
  std::string name;                            // the site name shown on admin pages
  std::shared_ptr<mailer::Sender> sender;      // null when email is not configured
  bool local = false;  // plain HTTP on loopback, "plim_dev_" cookies, no Secure attribute
  Logger logger;       // optional
  // Replaceable for tests; default to the system clock and the system random source.
  Clock now;
  RandomSource random;
};

inline constexpr std::string_view kSessionExpired = "Your session expired. Please sign in again.";

// The sign-in email with the built-in bodies.
mailer::Message email_message(std::string_view to, std::string_view code, std::string_view host);

// Appends `script` to `body` as a script the page's Content-Security-Policy trusts by hash.
void append_trusted_script(httpd::ResponseWriter& w, std::string& body, std::string_view script);
// " 'sha256-<base64>'": the policy source expression of a script text.
std::string script_source(std::string_view script);

// The script of the code page: six one-digit boxes in place of the code field.
std::string_view code_entry_script();

class SignIn {
 public:
  explicit SignIn(Options options);
  ~SignIn();
  SignIn(const SignIn&) = delete;
  SignIn& operator=(const SignIn&) = delete;

  [[nodiscard]] const Options& options() const;
  [[nodiscard]] bool has_owners() const;
  // Whether `r` sends a "session" cookie of this mode at all (whatever its value).
  [[nodiscard]] bool has_session_cookie(const httpd::Request& r) const;

  // Every answer below is returned as a value (httpd::Reply) for the caller to send; none
  // is written here.

  // GET /admin for a visitor: a fresh login token as cookie and form value.
  httpd::Reply login_page();
  // POST /admin/code with the form's "csrf" and "email".
  httpd::Reply request_code(const httpd::Request& r, const httpd::Form& form);
  // POST /admin/verify with the form's "csrf" and "code".
  httpd::Reply check_code(const httpd::Request& r, const httpd::Form& form);

  // The signed-in session of `r` (its cookie's session, for this host, of an owner), nullopt
  // for a visitor. An error means the session storage failed.
  Result<std::optional<Session>> current(const httpd::Request& r);
  // Moves the session of `r` forward by the idle period (the stored times move at most once a
  // minute); returns its cookie to set again.
  // Errors: the session storage's, or "session no longer active".
  Result<httpd::Cookie> renew(const httpd::Request& r);
  // Deletes the session of `r`: deletes its cookie and redirects to /admin with 303.
  httpd::Reply sign_out(const httpd::Request& r);

  // Logs "Admin session storage unavailable: <err>" and answers 503.
  httpd::Reply session_error(const Error& err);
  // An admin page rendered with `values` (name filled in), answered with `status`, with the
  // admin pages' security headers.
  httpd::Reply page(std::string_view name, PageValues values, int status = 200);

  // One transaction without change on the session file of `options`.
  static Status prune_sessions(const Options& options);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Waits up to `limit` for sign-in emails still being sent (before the process ends).
void wait_for_deliveries(std::chrono::steady_clock::duration limit);

}  // namespace plim::owner
