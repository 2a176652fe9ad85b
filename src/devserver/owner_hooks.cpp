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
// The editor's page names are looked up here: "login" is rendered from the admin template "index",
// and "verify" from "code".
constexpr AdminPage kAdminPages[] = {
    {"login", "index"},
    {"verify", "code"},
    {"setup", "setup"},
    {"error", "error"},
};

}  // namespace

Answer Server::serve_owner_page(httpd::Request& r, httpd::ResponseWriter& w, const Snapshot& s,
                                const site::Page& page, const OwnerMode& mode) {
  // The HTML may come from the per-snapshot cache that owner_page_answer keeps.
  auto html = owner_page_answer(s, page, r.path, mode.owner);
  if (!html) return http_error(500, html.error());
  set_page_headers(w);
  auto& h = w.headers();
  if (!production_) h.set("X-Plim-Dev-Revision", std::to_string(s.revision));
  // Set-Cookie fields are added so that several cookies survive together, while every other field
  // replaces any earlier value.
  for (const auto& [name, value] : mode.page_fields->fields()) {
    if (httpd::iequals(name, "Set-Cookie")) {
      h.add(name, value);
    } else {
      h.set(name, value);
    }
  }
  httpd::write_html(w, 200, **html);
  return {};
}

Result<std::shared_ptr<const std::string>> Server::owner_page_answer(const Snapshot& s,
                                                                     const site::Page& page,
                                                                     const std::string& route,
                                                                     const site::Owner* owner) {
  std::string key = route;
  // The key adds the owner's email and CSRF token after NUL characters, so each signed-in owner
  // gets a copy with its own values; pages rendered without an owner are keyed by route alone.
  if (owner != nullptr) key += '\0' + owner->email + '\0' + owner->csrf;
  std::string version;
  {
    std::lock_guard lock(owner_cache_.mu);
    // The cache serves one project and revision: a new snapshot clears every page and computes the
    // editing version again.
    if (owner_cache_.project != s.project || owner_cache_.revision != s.revision) {
      owner_cache_.project = s.project;
      owner_cache_.revision = s.revision;
      owner_cache_.version = site::editing_version(*s.project);
      owner_cache_.pages.clear();
    } else if (auto it = owner_cache_.pages.find(key); it != owner_cache_.pages.end()) {
      return it->second;
    }
    // The version is copied under the lock, and rendering then runs without it, so other requests
    // are not held up.
    version = owner_cache_.version;
  }
  boost::json::object values;
  if (owner != nullptr) {
    values = {{"email", owner->email},
              {"csrf_token", owner->csrf},
              {"version", version},
              {"revision", production_ ? std::string() : std::to_string(s.revision)}};
  }
  auto html = site::render_page(*s.project, page, route, owner != nullptr ? &values : nullptr,
                                owner != nullptr, true);
  if (!html) return fail(html.error());
  auto shared = std::make_shared<const std::string>(std::move(*html));
  std::lock_guard lock(owner_cache_.mu);
  // The page is stored only if the cache still belongs to this snapshot, since another request may
  // have reset it during rendering. When the cache is full, it is emptied completely rather than
  // losing one entry.
  if (owner_cache_.project == s.project && owner_cache_.revision == s.revision) {
    if (owner_cache_.pages.size() >= kOwnerPagesKept) owner_cache_.pages.clear();
    owner_cache_.pages.emplace(std::move(key), shared);
  }
  return shared;
}

Result<std::string> Server::render_admin(std::string_view page,
                                         const std::map<std::string, std::string>& values) const {
  const AdminPage* known = nullptr;
  for (const AdminPage& a : kAdminPages) {
    if (a.page == page) known = &a;
  }
  if (known == nullptr) return fail("unknown admin page");
  Snapshot s = snapshot();
  // A snapshot whose site failed to load returns its load error, and no page is rendered.
  if (s.err) return fail(*s.err);
  auto it = s.project->admin_templates.find(std::string(known->tmpl));
  if (it == s.project->admin_templates.end())
    return failf("missing admin/{}.html; copy the admin directory from a fresh Plim site",
                 known->tmpl);
  boost::json::object admin;
  for (const auto& [key, value] : values) admin[key] = value;
  return site::render_page(*s.project, it->second, site::kAdminRoute, &admin);
}

// The owner settings come from the current snapshot and fail with its load error when the site is
// invalid.
Result<site::AdminAccess> Server::admin_settings() const {
  Snapshot s = snapshot();
  if (s.err) return fail(*s.err);
  return s.project->admin;
}

}  // namespace plim::devserver
