#include "editor/handler.h"

#include <chrono>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/encoding.h"
#include "base/text.h"
#include "editor/assets.h"
#include "httpd/form.h"
#include "httpd/host.h"
#include "httpd/multipart.h"
#include "httpd/serve_content.h"

namespace plim::editor {
namespace {

constexpr std::string_view kAdminPolicy =
    "default-src 'none'; style-src 'self' https: 'unsafe-inline'; font-src 'self' https: data:; "
    "img-src 'self' https: data:; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
constexpr std::string_view kOwnerPagePolicy =
    "default-src 'none'; style-src 'self' https: 'unsafe-inline'; font-src 'self' https: data:; "
    "img-src 'self' https: data: blob:; media-src 'self' https: blob:; connect-src 'self'; "
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'; script-src ";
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
  static std::mutex m;
  return m;
}

bool local_host(std::string_view host) {
  std::string h = to_lower_ascii(httpd::host_part(host));
  return h == "localhost" || httpd::is_loopback_ip(h);
}

void serve_asset(httpd::Request& r, httpd::ResponseWriter& w, std::string_view name) {
  const auto& files = assets().files;
  auto it = files.find(name);
  if (it == files.end() || r.has_raw_path) return httpd::http_error(w, kNotFound, 404);
  if (r.method != "GET" && r.method != "HEAD") {
    w.headers().set("Allow", "GET, HEAD");
    return httpd::http_error(w, "Method not allowed", 405);
  }
  const Asset& a = it->second;
  w.headers().set("Content-Type", a.content_type);
  w.headers().set("Cache-Control", "public, max-age=0, must-revalidate");
  w.headers().set("ETag", a.etag);
  httpd::serve_content(r, w, name, std::nullopt, httpd::MemoryContent(a.bytes));
}

bool form_token_ok(const httpd::Form& form, const owner::Session& s) {
  return constant_time_equal(form.get("csrf"), s.csrf);
}

}  // namespace

Handler::Handler(Options options)
    : public_page_(std::move(options.public_page)), backend_(std::move(options.backend)) {
  signin_ = std::make_shared<owner::SignIn>(static_cast<owner::Options&&>(std::move(options)));
}

bool Handler::is_path(std::string_view path) {
  return path == "/admin" || path.starts_with("/admin/");
}

void Handler::log(std::string_view line) const {
  if (signin_->options().logger) signin_->options().logger(line);
}

void Handler::setup_page(httpd::ResponseWriter& w, std::string instructions) {
  signin_->page(w, "setup", {{"instructions", std::move(instructions)}}, 503);
}

void Handler::serve_http(httpd::Request& r, httpd::ResponseWriter& w) {
  auto& h = w.headers();
  h.set("Cache-Control", "no-store");
  h.set("Content-Type", "text/html; charset=utf-8");
  h.set("Referrer-Policy", "same-origin");
  h.set("X-Content-Type-Options", "nosniff");
  constexpr std::string_view kAssets = "/admin/assets/";
  if (r.path.starts_with(kAssets)) {
    return serve_asset(r, w, std::string_view(r.path).substr(kAssets.size()));
  }
  h.set("X-Frame-Options", "DENY");
  h.set("Content-Security-Policy", kAdminPolicy);
  gated(r, w);
}

void Handler::gated(httpd::Request& r, httpd::ResponseWriter& w) {
  const owner::Options& o = signin_->options();
  if (!signin_->has_owners() && !o.local) return httpd::http_error(w, kNotFound, 404);
  if (!o.local && !r.tls) return httpd::http_error(w, "Admin access requires HTTPS.", 403);
  if (o.local && !local_host(r.host)) {
    return httpd::http_error(w, "Use the localhost address shown in your terminal.", 403);
  }
  if (r.has_raw_path) return httpd::http_error(w, kNotFound, 404);
  if (r.method != "GET" && r.method != "POST") {
    w.headers().set("Allow", "GET, POST");
    return httpd::http_error(w, "Method not allowed", 405);
  }

  httpd::Form form;
  std::optional<httpd::MultipartForm> upload;
  std::unique_lock<std::mutex> slot(upload_slot(), std::defer_lock);
  std::optional<owner::Session> session;
  bool session_known = false;
  if (r.method == "POST") {
    std::string origin = (o.local ? "http://" : "https://") + r.host;
    if (r.headers.get("Origin") != origin) {
      return httpd::http_error(w, "Please submit this form from the admin page.", 403);
    }
    std::string type = to_lower_ascii(r.headers.get("Content-Type"));
    bool is_upload = r.path == "/admin/page" && type.starts_with("multipart/form-data");
    if (is_upload) {
      auto current = signin_->current(r);
      if (!current) return signin_->session_error(w, current.error());
      if (!*current || !constant_time_equal(r.headers.get("X-CSRF-Token"), (*current)->csrf)) {
        return httpd::http_error(w, owner::kSessionExpired, 403);
      }
      session = std::move(*current);
      session_known = true;
      if (!slot.try_lock()) {
        return httpd::http_error(w, "Media processing is busy. Try again shortly.", 429);
      }
      auto now = std::chrono::steady_clock::now();
      w.set_read_deadline(now + std::chrono::seconds(180));
      w.set_write_deadline(now + std::chrono::seconds(240));
    }
    httpd::limit_body(r, is_upload ? kUploadBodyLimit : kFormBodyLimit);
    if (is_upload) {
      httpd::MultipartOptions mo;
      mo.max_memory = kUploadMemory;
      mo.max_value_bytes = kUploadBodyLimit;
      auto parsed = httpd::read_multipart_form(r, mo);
      if (!parsed) return httpd::http_error(w, kBadUpload, 400);
      upload = std::move(*parsed);
      form = std::move(upload->values);
    } else if (type.starts_with("application/x-www-form-urlencoded")) {
      auto parsed = httpd::read_form(r, kFormBodyLimit);
      if (!parsed) return httpd::http_error(w, "This form is too large or invalid.", 400);
      form = std::move(*parsed);
    }
  }

  if (!signin_->has_owners()) return setup_page(w, std::string(kFirstOwner));
  if (!session_known) {
    auto current = signin_->current(r);
    if (!current) return signin_->session_error(w, current.error());
    session = std::move(*current);
  }
  const bool is_code_route = r.path == "/admin/code" || r.path == "/admin/verify";
  if (!o.sender && (!session || is_code_route)) {
    return setup_page(w, std::string(o.local ? kLocalNoEmail : kServerNoEmail));
  }

  const std::string& p = r.path;
  if (r.method == "GET") {
    if (p == "/admin" || p == "/admin/") {
      if (!session) return signin_->login_page(r, w);
      if (!signin_->renew(r, w)) return;
      return httpd::redirect(r, w, "/", 303);
    }
    if (p == "/admin/editor-context") {
      if (!session) return httpd::http_error(w, kNotFound, 404);
      return editor_context(r, w, *session);
    }
    if (p == "/admin/theme") {
      if (!session) return httpd::http_error(w, kNotFound, 404);
      return theme_document(w);
    }
    return httpd::http_error(w, kNotFound, 404);
  }
  if (p == "/admin/code") return signin_->request_code(r, w, form);
  if (p == "/admin/verify") return signin_->check_code(r, w, form);
  const bool session_route =
      p == "/admin/logout" || p == "/admin/activity" || p == "/admin/page" || p == "/admin/theme";
  if (!session_route) return httpd::http_error(w, kNotFound, 404);
  if (!session || !form_token_ok(form, *session)) {
    return httpd::http_error(w, owner::kSessionExpired, 403);
  }
  if (p == "/admin/logout") return signin_->sign_out(r, w);
  if (!signin_->renew(r, w)) return;
  if (p == "/admin/activity") {
    w.write_header(204);
    return;
  }
  if (p == "/admin/page") return save_page(w, form, upload ? &*upload : nullptr);
  save_theme(w, form);
}

void Handler::serve_public(httpd::Request& r, httpd::ResponseWriter& w,
                           const httpd::Handler& next) {
  const owner::Options& o = signin_->options();
  if (!public_page_ || (r.method != "GET" && r.method != "HEAD") ||
      !signin_->has_session_cookie(r)) {
    return next(r, w);
  }
  if (o.local ? !local_host(r.host) : !r.tls) return next(r, w);
  auto current = signin_->current(r);
  if (!current) {
    w.headers().set("Cache-Control", "private, no-store");
    return signin_->session_error(w, current.error());
  }
  if (!*current) return next(r, w);
  site::Owner owner{(*current)->email, (*current)->csrf};
  std::string script_src = (o.local ? "http://" : "https://") + r.host + "/admin/assets/editor.js" +
                           assets().toolbar_script_source;
  auto signin = signin_;
  site::OwnerTransform transform = [&r, &w, signin, script_src](std::string&, const snips::Store&,
                                                                std::string_view) {
    if (!signin->renew(r, w)) return false;
    auto& h = w.headers();
    h.set("Content-Security-Policy", std::string(kOwnerPagePolicy) + script_src);
    h.set("Cache-Control", "private, no-store");
    h.set("Referrer-Policy", "same-origin");
    h.set("X-Frame-Options", "DENY");
    return true;
  };
  public_page_(r, w, owner, transform);
}

}  // namespace plim::editor
