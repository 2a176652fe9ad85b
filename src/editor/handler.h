// The editor's HTTP interface: every request for "/admin" or below.
//
// serve_http answers the editor's files first (anyone), then runs one gate for every other
// editor request (the HTTPS or loopback rule, the path's spelling, the methods GET and POST,
// the origin check of form posts, body limits, the session), then dispatches by the route
// table in handler.cpp:
//
//   GET  /admin, /admin/            anyone          the login page, or 303 to "/" when signed in
//   POST /admin/code, /admin/verify anyone          the email-code sign-in (needs a sender)
//   POST /admin/logout              owner + token   sign-out
//   POST /admin/activity            owner + token   renews the session (204)
//   POST /admin/page                owner + token   a page save (URL-encoded, or multipart with
//                                                   files and the token in X-CSRF-Token)
//   POST /admin/theme               owner + token   a theme save
//   GET  /admin/editor-context      owner           what the browser editor needs for one page
//   GET  /admin/theme               owner           the theme's editable fields and scales
//
// A route's handler returns its answer as a value (httpd::Reply) and writes nothing; every
// refusal is a plain-text line (httpd::error_reply), and the admin pages' security headers
// (httpd::HeaderSet::kAdminPage) are set once for every answer. Files are never touched here:
// reads and saves go through the Backend.
//
// Thread safety: serve_http may run on many threads at once. At most one multipart page save
// runs per process; another one meanwhile is refused with 429 at once.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "editstore/update.h"
#include "httpd/multipart.h"
#include "httpd/reply.h"
#include "httpd/request.h"
#include "httpd/response.h"
#include "owner/signin.h"

namespace plim::editor {

inline constexpr uint64_t kUploadBodyLimit = 41943040;   // 40 MiB
inline constexpr uint64_t kFormBodyLimit = 2097152;      // 2 MiB
inline constexpr uint64_t kUploadMemory = 1048576;       // multipart bytes kept in memory
inline constexpr uint64_t kEditValueLimit = 1048576;     // the "edit" field of a page save
inline constexpr uint64_t kLibraryPhotoLimit = 8388608;  // 8 MiB
inline constexpr uint64_t kMediaFileLimit = 26214400;    // 25 MiB
inline constexpr uint64_t kPosterLimit = 8388608;        // 8 MiB

// The sign-in settings plus what the editing routes need.
struct Options : owner::Options {
  std::shared_ptr<editstore::Backend> backend;  // reads and saves the site's content
};

class Handler {
 public:
  explicit Handler(Options options);

  // True for "/admin" and every path below "/admin/".
  static bool is_path(std::string_view path);

  void serve_http(httpd::Request& r, httpd::ResponseWriter& w);

  // The sign-in and session service of this editor (owner pages ask it for the session).
  [[nodiscard]] const std::shared_ptr<owner::SignIn>& signin() const { return signin_; }

  // What a route's handler is given: the request, its form (empty for GET), the files of a
  // multipart save, and the signed-in owner's session when there is one.
  struct Call {
    httpd::Request& r;
    const httpd::Form& form;
    const httpd::MultipartForm* upload;
    const std::optional<owner::Session>& session;
  };

 private:
  // The gate and the dispatch; sets deadlines on `w` for an upload, writes nothing else.
  httpd::Reply gated(httpd::Request& r, httpd::ResponseWriter& w);

  // The routes.
  httpd::Reply admin_home(const Call& c);
  httpd::Reply request_code(const Call& c);
  httpd::Reply check_code(const Call& c);
  httpd::Reply sign_out(const Call& c);
  httpd::Reply activity(const Call& c);
  httpd::Reply save_page(const Call& c);
  httpd::Reply save_theme(const Call& c);
  httpd::Reply editor_context(const Call& c);
  httpd::Reply theme_document(const Call& c);

  httpd::Reply setup_page(std::string instructions);
  void log(std::string_view line) const;

  struct Route;
  static const Route* find_route(std::string_view method, std::string_view path);

  std::shared_ptr<owner::SignIn> signin_;
  std::shared_ptr<editstore::Backend> backend_;
};

}  // namespace plim::editor
