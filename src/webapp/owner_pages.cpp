/*
 * Decides per request whether a page is rendered in owner mode, falling back to the site server's
 * visitor answer at the first check that fails. The session is read, then renewed, and only then
 * are the owner headers built and the owner's email and CSRF token handed to the server.
 */
#include "webapp/owner_pages.h"

#include "editor/assets.h"
#include "httpd/cookie.h"
#include "httpd/host.h"
#include "httpd/reply.h"
#include "httpd/security_headers.h"

namespace plim::webapp {

void serve_owner_or_visitor(const editor::Handler& editor, devserver::Server& server,
                            httpd::Request& r, httpd::ResponseWriter& w) {
  owner::SignIn& signin = *editor.signin();
  const bool local = signin.options().local;
  // In local mode the Host must name this machine, and otherwise the request must arrive over TLS,
  // so a session cookie alone never turns on owner mode.
  if ((r.method != "GET" && r.method != "HEAD") || !signin.has_session_cookie(r) ||
      (local ? !httpd::is_local_host(r.host) : !r.tls)) {
    return server.serve_http(r, w);
  }
  auto current = signin.current(r);
  // `current` is an error only when reading the session fails; a readable session that is absent
  // or stale is the null value checked below.
  if (!current) {
    // A sign-in failure is marked private and no-store so no cache keeps it.
    w.headers().set("Cache-Control", "private, no-store");
    return httpd::send_reply(signin.session_error(current.error()), w);
  }
  // A visitor, or a path that is not a page such as a file, gets the visitor answer without its
  // session being renewed.
  if (!*current || !server.is_page(r.path)) return server.serve_http(r, w);
  auto cookie = signin.renew(r);
  if (!cookie) {
    w.headers().set("Cache-Control", "private, no-store");
    return httpd::send_reply(signin.session_error(cookie.error()), w);
  }
  httpd::Headers fields;
  httpd::set_security_headers(fields, httpd::HeaderSet::kOwnerPage);
  fields.set(
      "Content-Security-Policy",
      httpd::owner_page_policy(" " + std::string(local ? "http://" : "https://") + r.host +
                               "/admin/assets/editor.js" + editor::assets().toolbar_script_source));
  fields.add("Set-Cookie", httpd::format_set_cookie(*cookie));
  const site::Owner owner{(*current)->email, (*current)->csrf};
  server.serve_owner(r, w, &owner, fields);
}

}  // namespace plim::webapp
