/*
 * Serves every /admin path. Asset requests are answered straight from the in-memory assets. All
 * other requests pass through gated, which checks in order: owners exist, HTTPS or a local host,
 * the method, the POST Origin, the parsed body, the session, the route, its access rule and
 * renewal. It then calls the route's member function. Multipart page saves are checked before
 * their body is read and hold a process-wide slot while they run. Sign-in, session and page
 * rendering are delegated to owner::SignIn.
 */
#include "editor/handler.h"

#include <chrono>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/encoding.h"
#include "base/text.h"
#include "editor/assets.h"
#include "httpd/cookie.h"
#include "httpd/form.h"
#include "httpd/host.h"
#include "httpd/multipart.h"
#include "httpd/security_headers.h"
#include "httpd/serve_content.h"

namespace plim::editor {
namespace {

constexpr std::string_view kBadUpload =
    "This upload is invalid or exceeds 40 MiB total. Choose images up to 8 MiB and videos up to "
    "25 MiB.";
constexpr std::string_view kFirstOwner =
    "Add the first site owner from your site's folder:\n\nplim admin owner@example.com\n\nThe "
    "command sets up email if needed. Then return here to sign in.";
constexpr std::string_view kLocalNoEmail =
    "Email is not configured yet.\n\nRun this from your site's folder:\n\nplim email\n\nThen "
    "return to /admin.";
constexpr std::string_view kServerNoEmail =
    "Sign-in emails are not set up for this site.\n\nAsk the person who manages this site's "
    "server to configure email delivery.";

// The one multipart page save of this process.
std::mutex& upload_slot() {
  // gated takes this with try_lock, so a second concurrent upload is refused with 429 instead of
  // waiting.
  static std::mutex m;
  return m;
}

// The name is looked up before the method is checked, so an unknown asset gets 404 even for a
// POST.
void serve_asset(httpd::Request& r, httpd::ResponseWriter& w, std::string_view name) {
  const auto& files = assets().files;
  auto it = files.find(name);
  if (it == files.end() || r.has_raw_path) {
    return httpd::send_reply(httpd::error_reply(404, httpd::kNotFoundText), w);
  }
  if (r.method != "GET" && r.method != "HEAD") {
    httpd::Reply reply = httpd::error_reply(405, "Method not allowed");
    reply.headers().set("Allow", "GET, HEAD");
    return httpd::send_reply(reply, w);
  }
  const Asset& a = it->second;
  w.headers().set("Content-Type", a.content_type);
  w.headers().set("Cache-Control", "public, max-age=0, must-revalidate");
  w.headers().set("ETag", a.etag);
  httpd::serve_content(r, w, name, std::nullopt, httpd::MemoryContent(a.bytes));
}

bool form_token_ok(const httpd::Form& form, const owner::Session& s) {
  // The comparison is constant-time, so how long it takes does not depend on where the tokens
  // first differ.
  return constant_time_equal(form.get("csrf"), s.csrf);
}

// Who may call a route: anyone, a signed-in owner (else 404), or a signed-in owner whose form
// carries the session's anti-forgery token (else 403).
enum class Access { kAnyone, kOwner, kOwnerToken };

}  // namespace

struct Handler::Route {
  std::string_view method;
  std::string_view path;
  Access access;
  bool renews;        // the session is renewed first and its cookie goes with the answer
  bool needs_sender;  // a sign-in route: the setup page while email is not configured
  // The member function that builds the answer; gated calls it through this pointer.
  httpd::Reply (Handler::*serve)(const Call&);
};

const Handler::Route* Handler::find_route(std::string_view method, std::string_view path) {
  // Matching is exact on method and path, so "/admin" and "/admin/" need separate entries, and GET
  // and POST "/admin/theme" reach different functions.
  static constexpr Route kRoutes[] = {
      {"GET", "/admin", Access::kAnyone, false, false, &Handler::admin_home},
      {"GET", "/admin/", Access::kAnyone, false, false, &Handler::admin_home},
      {"GET", "/admin/editor-context", Access::kOwner, false, false, &Handler::editor_context},
      {"GET", "/admin/theme", Access::kOwner, false, false, &Handler::theme_document},
      {"POST", "/admin/code", Access::kAnyone, false, true, &Handler::request_code},
      {"POST", "/admin/verify", Access::kAnyone, false, true, &Handler::check_code},
      {"POST", "/admin/logout", Access::kOwnerToken, false, false, &Handler::sign_out},
      {"POST", "/admin/activity", Access::kOwnerToken, true, false, &Handler::activity},
      {"POST", "/admin/page", Access::kOwnerToken, true, false, &Handler::save_page},
      {"POST", "/admin/theme", Access::kOwnerToken, true, false, &Handler::save_theme},
  };
  for (const Route& route : kRoutes) {
    if (route.method == method && route.path == path) return &route;
  }
  return nullptr;
}

// backend_ is taken from options in the initialiser; the remaining owner::Options part is then
// moved into the SignIn.
Handler::Handler(Options options) : backend_(std::move(options.backend)) {
  signin_ = std::make_shared<owner::SignIn>(static_cast<owner::Options&&>(std::move(options)));
}

bool Handler::is_path(std::string_view path) {
  return path == "/admin" || path.starts_with("/admin/");
}

void Handler::log(std::string_view line) const {
  if (signin_->options().logger) signin_->options().logger(line);
}

httpd::Reply Handler::setup_page(std::string instructions) {
  return signin_->page("setup", {{"instructions", std::move(instructions)}}, 503);
}

// Asset paths skip gated entirely, with no owner, HTTPS or host check; for example,
// "/admin/assets/editor.js" serves the asset named "editor.js".
void Handler::serve_http(httpd::Request& r, httpd::ResponseWriter& w) {
  constexpr std::string_view kAssets = "/admin/assets/";
  if (r.path.starts_with(kAssets)) {
    httpd::set_security_headers(w.headers(), httpd::HeaderSet::kAdminAsset);
    return serve_asset(r, w, std::string_view(r.path).substr(kAssets.size()));
  }
  httpd::set_security_headers(w.headers(), httpd::HeaderSet::kAdminPage);
  httpd::send_reply(gated(r, w), w);
}

httpd::Reply Handler::gated(httpd::Request& r, httpd::ResponseWriter& w) {
  const owner::Options& o = signin_->options();
  // Without owners, a non-local server answers 404 as if /admin did not exist.
  if (!signin_->has_owners() && !o.local) return httpd::error_reply(404, httpd::kNotFoundText);
  if (!o.local && !r.tls) return httpd::error_reply(403, "Admin access requires HTTPS.");
  if (o.local && !httpd::is_local_host(r.host)) {
    return httpd::error_reply(403, "Use the localhost address shown in your terminal.");
  }
  if (r.has_raw_path) return httpd::error_reply(404, httpd::kNotFoundText);
  if (r.method != "GET" && r.method != "POST") {
    httpd::Reply reply = httpd::error_reply(405, "Method not allowed");
    reply.headers().set("Allow", "GET, POST");
    return reply;
  }

  httpd::Form form;
  std::optional<httpd::MultipartForm> upload;
  // The lock is deferred and taken only for uploads. It is released when gated returns, after the
  // save has run.
  std::unique_lock<std::mutex> slot(upload_slot(), std::defer_lock);
  std::optional<owner::Session> session;
  bool session_known = false;
  if (r.method == "POST") {
    std::string origin = (o.local ? "http://" : "https://") + r.host;
    if (r.headers.get("Origin") != origin) {
      return httpd::error_reply(403, "Please submit this form from the admin page.");
    }
    std::string type = to_lower_ascii(r.headers.get("Content-Type"));
    bool is_upload = r.path == "/admin/page" && type.starts_with("multipart/form-data");
    // For an upload, the session and the X-CSRF-Token header are checked before the slot is taken
    // or the body is read. A rejected upload therefore neither holds the slot nor has its body
    // read.
    if (is_upload) {
      auto current = signin_->current(r);
      if (!current) return signin_->session_error(current.error());
      if (!*current || !constant_time_equal(r.headers.get("X-CSRF-Token"), (*current)->csrf)) {
        return httpd::error_reply(403, owner::kSessionExpired);
      }
      session = std::move(*current);
      session_known = true;
      if (!slot.try_lock())
        return httpd::error_reply(429, "Media processing is busy. Try again shortly.");
      auto now = std::chrono::steady_clock::now();
      // Uploads get a 180-second read deadline and a 240-second write deadline, counted from now.
      w.set_read_deadline(now + std::chrono::seconds(180));
      w.set_write_deadline(now + std::chrono::seconds(240));
    }
    httpd::limit_body(r, is_upload ? kUploadBodyLimit : kFormBodyLimit);
    if (is_upload) {
      httpd::MultipartOptions mo;
      mo.max_memory = kUploadMemory;
      mo.max_value_bytes = kUploadBodyLimit;
      auto parsed = httpd::read_multipart_form(r, mo);
      if (!parsed) return httpd::error_reply(400, kBadUpload);
      upload = std::move(*parsed);
      // The multipart text fields become the form, so the route's token check also reads csrf from
      // the upload body.
      form = std::move(upload->values);
    } else if (type.starts_with("application/x-www-form-urlencoded")) {
      auto parsed = httpd::read_form(r, kFormBodyLimit);
      if (!parsed) return httpd::error_reply(400, "This form is too large or invalid.");
      // Any other content type leaves the form empty, so kOwnerToken routes then fail their token
      // check with 403.
      form = std::move(*parsed);
    }
  }

  // Only a local server reaches this point without owners, because the first check turned
  // non-local ones away.
  if (!signin_->has_owners()) return setup_page(std::string(kFirstOwner));
  if (!session_known) {
    auto current = signin_->current(r);
    if (!current) return signin_->session_error(current.error());
    session = std::move(*current);
  }
  const Route* route = find_route(r.method, r.path);
  // Without a sender, signed-out visitors and the sign-in routes get the setup page with status
  // 503. A signed-in owner can still use every other route.
  if (!o.sender && (!session || (route != nullptr && route->needs_sender))) {
    return setup_page(std::string(o.local ? kLocalNoEmail : kServerNoEmail));
  }
  if (route == nullptr) return httpd::error_reply(404, httpd::kNotFoundText);
  // A kOwner route answers a missing session with 404, not 403.
  if (route->access == Access::kOwner && !session)
    return httpd::error_reply(404, httpd::kNotFoundText);
  if (route->access == Access::kOwnerToken && (!session || !form_token_ok(form, *session))) {
    return httpd::error_reply(403, owner::kSessionExpired);
  }
  std::optional<httpd::Cookie> renewed;
  // Renewal happens before the route runs, and the cookie is added to whatever reply the route
  // returns.
  if (route->renews) {
    auto cookie = signin_->renew(r);
    if (!cookie) return signin_->session_error(cookie.error());
    renewed = std::move(*cookie);
  }
  // upload is null unless the request was a parsed multipart page save.
  httpd::Reply reply = (this->*route->serve)(Call{r, form, upload ? &*upload : nullptr, session});
  if (renewed) httpd::set_cookie(reply, *renewed);
  return reply;
}

httpd::Reply Handler::admin_home(const Call& c) {
  // A signed-out visitor gets the login page. A signed-in owner gets a renewed cookie and a 303
  // redirect to "/".
  if (!c.session) return signin_->login_page();
  auto cookie = signin_->renew(c.r);
  if (!cookie) return signin_->session_error(cookie.error());
  httpd::Reply reply;
  httpd::set_cookie(reply, *cookie);
  httpd::redirect(c.r, reply, "/", 303);
  return reply;
}

httpd::Reply Handler::request_code(const Call& c) { return signin_->request_code(c.r, c.form); }

httpd::Reply Handler::check_code(const Call& c) { return signin_->check_code(c.r, c.form); }

httpd::Reply Handler::sign_out(const Call& c) { return signin_->sign_out(c.r); }

// This route renews the session in gated; the handler only answers 204 with no body.
httpd::Reply Handler::activity(const Call&) {
  httpd::Reply reply;
  reply.write_header(204);
  return reply;
}

}  // namespace plim::editor
