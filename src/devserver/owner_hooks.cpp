// What the owner editor asks of the site server: pages rendered for a signed-in owner, the
// sign-in pages and the owner settings of the current project.
#include <boost/json/object.hpp>

#include "devserver/server.h"
#include "httpd/response.h"
#include "site/admin_layout.h"
#include "site/render.h"
#include "site/snip_queries.h"

namespace plim::devserver {
namespace {

// The editor's page names and the templates they are kept as.
struct AdminPage {
  std::string_view page;
  std::string_view tmpl;
};
constexpr AdminPage kAdminPages[] = {
    {"login", "index"},
    {"verify", "code"},
    {"setup", "setup"},
    {"error", "error"},
};

}  // namespace

Answer Server::serve_owner_page(httpd::Request& r, httpd::ResponseWriter& w, const Snapshot& s,
                                const site::Page& page, const OwnerMode& mode) {
  const site::Project& p = *s.project;
  const std::string version = site::editing_version(p);
  boost::json::object values;
  if (mode.owner != nullptr) {
    values = {{"email", mode.owner->email},
              {"csrf_token", mode.owner->csrf},
              {"version", version},
              {"revision", production_ ? std::string() : std::to_string(s.revision)}};
  }
  auto html = site::render_page(p, page, r.path, mode.owner != nullptr ? &values : nullptr,
                                mode.owner != nullptr, true);
  if (!html) return http_error(500, html.error());
  set_page_headers(w);
  if (!production_) w.headers().set("X-Plim-Dev-Revision", std::to_string(s.revision));
  if (*mode.transform && !(*mode.transform)(*html, *p.content, version)) return {};
  httpd::write_html(w, 200, *html);
  return {};
}

Result<std::string> Server::render_admin(std::string_view page,
                                         const std::map<std::string, std::string>& values) const {
  const AdminPage* known = nullptr;
  for (const AdminPage& a : kAdminPages) {
    if (a.page == page) known = &a;
  }
  if (known == nullptr) return fail("unknown admin page");
  Snapshot s = snapshot();
  if (s.err) return fail(*s.err);
  auto it = s.project->admin_templates.find(std::string(known->tmpl));
  if (it == s.project->admin_templates.end())
    return failf("missing admin/{}.html; copy the admin directory from a fresh Plim site",
                 known->tmpl);
  boost::json::object admin;
  for (const auto& [key, value] : values) admin[key] = value;
  return site::render_page(*s.project, it->second, site::kAdminRoute, &admin);
}

Result<site::AdminAccess> Server::admin_settings() const {
  Snapshot s = snapshot();
  if (s.err) return fail(*s.err);
  return s.project->admin;
}

}  // namespace plim::devserver
