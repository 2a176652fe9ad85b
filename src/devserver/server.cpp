/*
 * Answers HTTP requests for one site from a snapshot of the current project, load error and
 * revision, copied under a shared lock, and installs new projects or load errors under the same
 * lock taken for writing. serve_http, serve_owner and serve_quickly all go through respond: it
 * calls answer, and when answer fails without writing anything, render_error picks a development,
 * text, site or plain HTML error page; respond then logs the result. Rendered visitor pages are
 * cached for one project and revision. Each publish, and each install that is not skipped, bumps
 * the revision. That empties the cache on next use and makes open development pages reload through
 * the polling script. Reloads serialise on reload_mu_, and editing reloads take the editing mutex
 * before it.
 */
#include "devserver/server.h"

#include "base/text.h"
#include "devserver/dev_error.h"
#include "devserver/error_answer.h"
#include "devserver/video_route.h"
#include "extract/editing.h"
#include "httpd/host.h"
#include "httpd/security_headers.h"
#include "httpd/serve_content.h"
#include "httpd/status.h"
#include "site/load.h"
#include "site/render.h"
#include "sitescan/routes.h"

namespace plim::devserver {

// The script polls /_plim/reload every 700 ms with caching disabled and reloads the page when the
// answer differs from the revision baked in. answer writes that endpoint's body as the plain
// decimal revision. Failed fetches are ignored, so a stopped server leaves the page as it is.
std::string reload_script(uint64_t revision) {
  return "<script>(()=>{const version=" + quote(std::to_string(revision)) +
         ";setInterval(()=>fetch('/_plim/"
         "reload',{cache:'no-store'}).then(r=>r.text()).then(v=>{if(v!==version)"
         "location.reload()}).catch(()=>{}),700)})();</script>";
}

std::string insert_script(std::string html, std::string_view script) {
  // Indices found in the lowered copy are applied to html, which relies on the lowering keeping
  // every byte in place; the last "</body>" wins.
  std::string lower = to_lower_ascii(html);
  size_t at = lower.rfind("</body>");
  if (at == std::string::npos) {
    html.append(script);
  } else {
    html.insert(at, script);
  }
  return html;
}

// Both checks must pass: a remote peer sending a local Host, or a loopback peer using another host
// name, is not local.
bool is_local_request(const httpd::Request& r) {
  return httpd::is_local_host(r.host) && httpd::is_loopback_peer(r.remote_addr);
}

Server::Server(std::shared_ptr<const site::Project> project, Logger logger, bool production)
    : project_(std::move(project)), logger_(std::move(logger)), production_(production) {}

Server::Snapshot Server::snapshot() const {
  // The three fields are copied together so one request never mixes a project with another
  // revision's error; the copied shared_ptr keeps a replaced project alive until the request ends.
  std::shared_lock lock(mu_);
  return {project_, err_, revision_};
}

void Server::log(std::string_view line) const {
  if (logger_) logger_(line);
}

Result<mailer::Message> Server::render_email(
    std::string_view name, const std::map<std::string, std::string>& values) const {
  Snapshot s = snapshot();
  // A held load error wins even though project_ still points at the last good project.
  if (s.err) return fail(*s.err);
  return site::render_email(*s.project, name, values);
}

void Server::serve_http(httpd::Request& r, httpd::ResponseWriter& w) {
  respond(r, w, snapshot(), nullptr);
}

void Server::serve_owner(httpd::Request& r, httpd::ResponseWriter& w, const site::Owner* owner,
                         const httpd::Headers& page_fields) {
  OwnerMode mode{owner, &page_fields};
  respond(r, w, snapshot(), &mode);
}

bool Server::is_page(const std::string& path) const {
  Snapshot s = snapshot();
  return s.project && !s.err && s.project->pages.contains(path);
}

bool Server::serve_quickly(httpd::Request& r, httpd::ResponseWriter& w) {
  Snapshot s = snapshot();
  // The decision is made before anything is written, so false means the caller can hand the
  // request on untouched; respond then uses this same snapshot, so decision and answer agree.
  if (!answer_in_memory(r, s)) return false;
  respond(r, w, s, nullptr);
  return true;
}

bool Server::answer_in_memory(const httpd::Request& r, const Snapshot& s) {
  // While an error is held even the reload counter goes through the slow path.
  if (!s.project || s.err || (r.method != "GET" && r.method != "HEAD")) return false;
  if (!production_ && r.raw_path == "/_plim/reload") return true;
  const site::Project& p = *s.project;
  if (p.sync_only || !sitescan::safe_url(r.path)) return false;
  // A page is quick only when it is already cached for exactly this project and revision, so the
  // first request after each revision renders on a worker.
  if (p.pages.contains(r.path)) {
    std::lock_guard lock(cache_.mu);
    return cache_.project == s.project && cache_.revision == s.revision &&
           cache_.pages.contains(r.path);
  }
  if (p.videos.contains(r.path)) return false;
  // The quick path holds a whole answer in memory until the client has read it; a large
  // file streams from a worker instead, so slow clients cannot pile up copies of it. So do
  // ranged requests: many small ranges make a multipart answer far larger than the file.
  auto asset = p.asset_data.find(r.path);
  return asset != p.asset_data.end() && asset->second.size() <= kQuickAnswerLimit &&
         !r.headers.has("Range");
}

void Server::respond(httpd::Request& r, httpd::ResponseWriter& w, const Snapshot& s,
                     const OwnerMode* mode) {
  // answer returns an error only when it has written nothing, so render_error can still set
  // headers and status.
  if (Answer answered = answer(r, w, s, mode); !answered) render_error(r, w, s, answered.error());
  if (!logger_) return;
  // A zero status is counted as 200.
  int status = w.status() == 0 ? 200 : w.status();
  // Successful polls, one every 700 ms per open page, would flood the log.
  if (status == 200 && r.raw_path == "/_plim/reload") return;
  if (status < 400) {
    log(fmt::format("{} {}", r.method, r.escaped_path()));
  } else {
    log(fmt::format("{} {} {}", status, r.method, r.escaped_path()));
  }
}

void Server::set_page_headers(httpd::ResponseWriter& w) {
  httpd::set_security_headers(w.headers(), httpd::HeaderSet::kSitePage);
}

Answer Server::answer(httpd::Request& r, httpd::ResponseWriter& w, const Snapshot& s,
                      const OwnerMode* mode) {
  // This comes before the method check, so any method gets 503 while synchronisation is
  // incomplete.
  if (s.project && s.project->sync_only)
    return text_error(503, "Site synchronization is incomplete.");
  if (r.method != "GET" && r.method != "HEAD") return http_error(405);
  // Checked before the error test below, so the counter keeps answering while the site is invalid
  // and open pages reload to show the error.
  if (!production_ && r.raw_path == "/_plim/reload") {
    set_page_headers(w);
    auto& h = w.headers();
    h.set("Content-Type", "text/plain; charset=utf-8");
    std::string body = std::to_string(s.revision);
    h.set("Content-Length", std::to_string(body.size()));
    w.write_header(200);
    (void)w.write(body);
    return {};
  }
  if (!sitescan::safe_url(r.path)) return http_error(404);
  // Unsafe paths get 404 even while an error is held; otherwise the error gives 500 with its
  // cause.
  if (s.err) return http_error(500, s.err);

  const site::Project& p = *s.project;
  if (auto page = p.pages.find(r.path); page != p.pages.end()) {
    // Owner mode applies only to pages; videos and assets below are answered as to a visitor.
    if (mode != nullptr) return serve_owner_page(r, w, s, page->second, *mode);
    auto html = page_answer(s, page->second, r.path);
    if (!html) return http_error(500, html.error());
    set_page_headers(w);
    httpd::write_html(w, 200, **html);
    return {};
  }
  if (p.videos.contains(r.path)) {
    set_page_headers(w);
    serve_video(p, r, w);
    return {};
  }
  if (auto asset = p.asset_data.find(r.path); asset != p.asset_data.end()) {
    set_page_headers(w);
    // The file name after the last slash, e.g. "/img/a.png" gives "a.png".
    std::string_view name = std::string_view(r.path).substr(r.path.rfind('/') + 1);
    httpd::serve_content(r, w, name, std::nullopt, httpd::MemoryContent(asset->second));
    return {};
  }
  return http_error(404);
}

Result<std::shared_ptr<const std::string>> Server::page_answer(const Snapshot& s,
                                                               const site::Page& page,
                                                               const std::string& route) {
  {
    // Lock released before rendering, so different pages render in parallel; two threads may both
    // render the same page.
    std::lock_guard lock(cache_.mu);
    // A new project or revision discards every cached page before lookup.
    if (cache_.project != s.project || cache_.revision != s.revision) {
      cache_.project = s.project;
      cache_.revision = s.revision;
      cache_.pages.clear();
    } else if (auto it = cache_.pages.find(route); it != cache_.pages.end()) {
      return it->second;
    }
  }
  auto html = site::render_page(*s.project, page, route);
  if (!html) return fail(html.error());
  if (!production_) *html = insert_script(std::move(*html), reload_script(s.revision));
  auto shared = std::make_shared<const std::string>(std::move(*html));
  std::lock_guard lock(cache_.mu);
  // Checked again because a publish during rendering may have moved the cache to a newer revision;
  // the stale page is still returned to this request but not stored. emplace keeps an entry
  // another thread stored first.
  if (cache_.project == s.project && cache_.revision == s.revision)
    cache_.pages.emplace(route, shared);
  return shared;
}

void Server::render_error(httpd::Request& r, httpd::ResponseWriter& w, const Snapshot& s,
                          const HttpError& e) {
  if (e.cause) {
    log(fmt::format("Page error: {} {}: {}", r.method, r.escaped_path(),
                    quote(e.cause->message())));
  }
  const site::Page* site_page = nullptr;
  if (s.project) {
    auto it = s.project->error_pages.find(e.status);
    if (it != s.project->error_pages.end()) site_page = &it->second;
  }
  ErrorPageContext context{production_, is_local_request(r), site_page != nullptr};
  ErrorPage choice = choose_error_page(e, context);

  auto& h = w.headers();
  if (e.status == 405) h.set("Allow", "GET, HEAD");
  // The development page's own Content-Security-Policy is set after the header set so it replaces
  // that set's value.
  if (choice == ErrorPage::kDevelopment) {
    DevErrorPage page = dev_error_page(r, e, s.revision);
    httpd::set_security_headers(h, httpd::HeaderSet::kDevErrorPage);
    h.set("Content-Security-Policy", page.content_security_policy);
    return httpd::write_html(w, e.status, page.html);
  }
  httpd::set_security_headers(h, httpd::HeaderSet::kSitePage);
  if (choice == ErrorPage::kText) return httpd::http_error(w, e.text, e.status);
  // The plain page is built first so a site error page that fails to render still leaves a body.
  std::string text(httpd::status_text(e.status));
  std::string body = "<!doctype html><title>" + text + "</title><h1>" + text + "</h1>";
  if (choice == ErrorPage::kSite) {
    // Rendered for the route "/" plus the status, e.g. "/404".
    auto html = site::render_page(*s.project, *site_page, "/" + std::to_string(e.status));
    if (html) {
      body = std::move(*html);
    } else {
      log(fmt::format("Error page {} failed: {}", e.status, quote(html.error().message())));
    }
  }
  // In development the reload script is added, so an error page refreshes once the site is fixed.
  write_page(w, s, e.status, std::move(body));
}

void Server::write_page(httpd::ResponseWriter& w, const Snapshot& s, int status,
                        std::string html) const {
  if (!production_) html = insert_script(std::move(html), reload_script(s.revision));
  httpd::write_html(w, status, html);
}

void Server::publish(std::shared_ptr<const site::Project> project) {
  // Lock order reload_mu_ then mu_, the same as reload followed by install.
  std::lock_guard reload(reload_mu_);
  std::unique_lock lock(mu_);
  project_ = std::move(project);
  err_.reset();
  ++revision_;
}

Status Server::reload(const std::string& folder) {
  return reload(Context::background(), folder, false);
}

Status Server::reload(const Context& ctx, const std::string& folder, bool editing) {
  if (!editing) {
    std::lock_guard reload(reload_mu_);
    // The load runs under reload_mu_ only; mu_ is taken just inside install, so requests keep
    // being served while the folder loads.
    return install(site::load(folder));
  }
  return reload(ctx, folder, std::nullopt);
}

Status Server::reload(const Context& ctx, const std::string& folder,
                      std::optional<extract::EditingRead> read) {
  // The editing mutex is taken before reload_mu_, the order every path here keeps.
  std::lock_guard edit_lock(extract::editing_mutex());
  std::lock_guard reload(reload_mu_);
  return install(extract::load_editing_locked(ctx, folder, std::move(read)));
}

Status Server::install(Result<std::shared_ptr<const site::Project>> loaded) {
  std::unique_lock lock(mu_);
  // The files of the published project, loaded again (a save published them while this
  // reload waited for the editing lock): nothing a page shows can differ, so the pages open
  // in browsers are not reloaded.
  if (loaded && project_ && !err_ && (*loaded)->signature == project_->signature) return {};
  // A failed load also bumps the revision, so open development pages reload and show the error;
  // project_ stays as it was.
  ++revision_;
  if (!loaded) {
    err_ = loaded.error();
    return fail(loaded.error());
  }
  project_ = std::move(*loaded);
  err_.reset();
  return {};
}

std::string Server::admin_reload() const {
  if (production_) return "";
  std::string s = reload_script(snapshot().revision);
  // "<script>" is 8 characters and "</script>" 9, so a script of n characters gives the n − 17
  // starting at index 8.
  return s.substr(8, s.size() - 8 - 9);  // without "<script>" and "</script>"
}

}  // namespace plim::devserver
