// Server: answers HTTP requests for one site from the last project that loaded.
//
// In development mode it also serves the revision counter that open pages poll
// (/_plim/reload), injects the polling script into every HTML answer, shows a detailed
// error page to local browsers while the site is invalid, and watches the folder so that
// saved changes are validated and published.
//
// Thread safety: `serve_http` may run on many threads at once; each request copies the
// project, the last error and the revision under the read lock and renders from its copy.
// `reload` and `publish` serialise on `reload_mu_` (an editing reload takes the process-wide
// editing lock first) and hold mu_ for writing only to swap the fields.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/context.h"
#include "base/error.h"
#include "devserver/error_answer.h"
#include "extract/editing.h"
#include "httpd/request.h"
#include "httpd/response.h"
#include "mailer/message.h"
#include "site/owner.h"
#include "site/project.h"

namespace plim::devserver {

// Receives one log line (no prefix, no timestamp). May be called from many threads.
using Logger = std::function<void(std::string_view)>;

class Server {
 public:
  // A development server (production = false) starting from `project`, revision 0.
  Server(std::shared_ptr<const site::Project> project, Logger logger, bool production = false);

  // Answers one request.
  void serve_http(httpd::Request& r, httpd::ResponseWriter& w);
  // The same for the HTTP server's quick path, on its I/O thread: answers what is already
  // in memory (the revision counter, a page rendered for the current revision, an asset of
  // at most kQuickAnswerLimit bytes asked for whole) and returns false, having written
  // nothing, for the rest: renderings, error pages, videos (read from their files), large
  // assets and byte ranges.
  bool serve_quickly(httpd::Request& r, httpd::ResponseWriter& w);
  static constexpr size_t kQuickAnswerLimit = 256 * 1024;

  // Installs an already validated project: clears the error, increments the revision.
  void publish(std::shared_ptr<const site::Project> project);
  // Loads the folder again (plain load) and installs the result or records its error. A
  // result with the published project's signature (the same files) changes nothing, not even
  // the revision.
  Status reload(const std::string& folder);
  // The same, with the editing load when `editing` (the process-wide editing lock is held
  // for the whole reload).
  Status reload(const Context& ctx, const std::string& folder, bool editing);
  // The editing reload starting from `read` (see extract::load_editing_locked: it is used only
  // when nobody took the editing lock since it was made, so a save published meanwhile is
  // never overwritten with what the folder held before it).
  Status reload(const Context& ctx, const std::string& folder,
                std::optional<extract::EditingRead> read);

  // Watches the folder until `ctx` ends (returns none) or watching fails.
  Status watch(const Context& ctx, const std::string& folder);

  // Serves the request as serve_http does, except that a page is rendered in owner mode for
  // the owner's editor: with `owner`'s values (email, csrf_token, version, and revision in
  // development) when an owner is signed in, the owner-preview flag set, no reload script,
  // and in development the header "X-Plim-Dev-Revision". A page's answer also carries
  // `page_fields` (they replace fields of the same name; Set-Cookie is added): the editor's
  // policy and the renewed session cookie. Other answers (files, errors) are a visitor's.
  void serve_owner(httpd::Request& r, httpd::ResponseWriter& w, const site::Owner* owner,
                   const httpd::Headers& page_fields = {});

  // Whether `path` names a page of the current project.
  [[nodiscard]] bool is_page(const std::string& path) const;

  // The reload script's JavaScript for the current revision; empty in production.
  [[nodiscard]] std::string admin_reload() const;

  // The sign-in page `page` ("login", "verify", "setup" or "error", kept as the templates
  // admin/index, code, setup and error) rendered from the current project for the route
  // "/admin", with `values` as the template's admin values and no owner toolbar. Errors: the
  // server's load error unchanged, "unknown admin page", "missing admin/%s.html; copy the
  // admin directory from a fresh Plim site", render errors.
  [[nodiscard]] Result<std::string> render_admin(
      std::string_view page, const std::map<std::string, std::string>& values) const;

  // A copy of the current project's owner list and session idle days, or the server's load
  // error.
  [[nodiscard]] Result<site::AdminAccess> admin_settings() const;

  // The bodies of the email `name` rendered from the current project (see render_email in
  // emails.h); while the server holds a load error, that error.
  [[nodiscard]] Result<mailer::Message> render_email(
      std::string_view name, const std::map<std::string, std::string>& values) const;

  struct Snapshot {
    std::shared_ptr<const site::Project> project;
    std::optional<Error> err;
    uint64_t revision = 0;
  };
  [[nodiscard]] Snapshot snapshot() const;

 private:
  // Whether the answer to `r` from `s` is bytes already in memory (see serve_quickly).
  bool answer_in_memory(const httpd::Request& r, const Snapshot& s);
  // How a page is rendered for serve_owner; serve_http passes none.
  struct OwnerMode {
    const site::Owner* owner;
    const httpd::Headers* page_fields;
  };
  // Answers from `s` (an error through render_error) and logs the answer.
  void respond(httpd::Request& r, httpd::ResponseWriter& w, const Snapshot& s,
               const OwnerMode* mode);
  // Answers from `s`, or returns the error to answer with and has written nothing.
  Answer answer(httpd::Request& r, httpd::ResponseWriter& w, const Snapshot& s,
                const OwnerMode* mode);
  // A page in owner mode (serve_owner).
  Answer serve_owner_page(httpd::Request& r, httpd::ResponseWriter& w, const Snapshot& s,
                          const site::Page& page, const OwnerMode& mode);
  // Answers an error with the page choose_error_page picks, logging the site's failure.
  void render_error(httpd::Request& r, httpd::ResponseWriter& w, const Snapshot& s,
                    const HttpError& e);
  // The headers of every answer from the site's own files.
  static void set_page_headers(httpd::ResponseWriter& w);
  void write_page(httpd::ResponseWriter& w, const Snapshot& s, int status, std::string html) const;
  void log(std::string_view line) const;
  // Installs a load's outcome (the project, or its error); the caller holds reload_mu_.
  Status install(Result<std::shared_ptr<const site::Project>> loaded);

  // The answer for a page: its visitor rendering, with the reload script in development. It
  // depends only on the project, the revision and the route, so it is kept until either of
  // the first two changes.
  Result<std::shared_ptr<const std::string>> page_answer(const Snapshot& s, const site::Page& page,
                                                         const std::string& route);

  // The answer for a page in owner mode for `owner` (null: a preview without owner values).
  // It depends only on the project, the revision, the route and the owner's values, so it is
  // kept like a visitor's page, per owner and session token.
  Result<std::shared_ptr<const std::string>> owner_page_answer(const Snapshot& s,
                                                               const site::Page& page,
                                                               const std::string& route,
                                                               const site::Owner* owner);

  struct PageCache {
    std::mutex mu;
    std::shared_ptr<const site::Project> project;  // the project the pages belong to (kept alive)
    uint64_t revision = 0;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> pages;
  };
  PageCache cache_;

  // Owners' pages of the current project and revision, with the project's editing version;
  // at most kOwnerPagesKept, all dropped when full.
  static constexpr size_t kOwnerPagesKept = 256;
  struct OwnerPageCache {
    std::mutex mu;
    std::shared_ptr<const site::Project> project;
    uint64_t revision = 0;
    std::string version;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> pages;
  };
  OwnerPageCache owner_cache_;

  std::mutex reload_mu_;
  mutable std::shared_mutex mu_;
  std::shared_ptr<const site::Project> project_;  // guarded by mu_
  std::optional<Error> err_;                      // guarded by mu_
  uint64_t revision_ = 0;                         // guarded by mu_
  Logger logger_;
  bool production_;
};

// The polling script for a revision, with its <script> tags.
std::string reload_script(uint64_t revision);
// Inserts `script` before the last "</body>" (any letter case), or appends it.
std::string insert_script(std::string html, std::string_view script);
// True when the request's Host is localhost or a loopback IP and the peer is a loopback IP.
bool is_local_request(const httpd::Request& r);

}  // namespace plim::devserver
