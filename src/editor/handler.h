// The editor's HTTP interface: every request for "/admin" or below, and the public pages a
// signed-in owner views.
//
// serve_http runs one gate for every editor request (security headers, the HTTPS or loopback
// rule, the origin check of form posts, body limits, the session), then dispatches:
//
//   GET/HEAD /admin/assets/<name>   the editor's files (before the gate; anyone)
//   GET  /admin, /admin/            the login page, or 303 to "/" when signed in
//   POST /admin/code, /admin/verify the email-code sign-in
//   POST /admin/logout              sign-out
//   POST /admin/activity            renews the session (204)
//   POST /admin/page                a page save (URL-encoded, or multipart with files)
//   POST /admin/theme               a theme save
//   GET  /admin/editor-context      what the browser editor needs for one page
//   GET  /admin/theme               the theme's editable fields and scales
//
// Files are never touched here: reads and saves go through the Backend, pages through the
// site server's functions in the options. Error answers are plain text with a final line
// feed.
//
// Thread safety: serve_http and serve_public may run on many threads at once. At most one
// multipart page save runs per process; another one meanwhile is refused with 429 at once.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "editstore/update.h"
#include "httpd/multipart.h"
#include "httpd/request.h"
#include "httpd/response.h"
#include "owner/signin.h"
#include "site/owner.h"

namespace plim::editor {

// Renders a public page for a signed-in owner and passes it through the transform
// (the site server's serve_owner).
using PublicRenderer = std::function<void(httpd::Request&, httpd::ResponseWriter&,
                                          const site::Owner&, const site::OwnerTransform&)>;

inline constexpr std::string_view kNotFound = "404 page not found";
inline constexpr uint64_t kUploadBodyLimit = 41943040;   // 40 MiB
inline constexpr uint64_t kFormBodyLimit = 2097152;      // 2 MiB
inline constexpr uint64_t kUploadMemory = 1048576;       // multipart bytes kept in memory
inline constexpr uint64_t kEditValueLimit = 1048576;     // the "edit" field of a page save
inline constexpr uint64_t kLibraryPhotoLimit = 8388608;  // 8 MiB
inline constexpr uint64_t kMediaFileLimit = 26214400;    // 25 MiB
inline constexpr uint64_t kPosterLimit = 8388608;        // 8 MiB

// The sign-in settings plus what the editing routes need.
struct Options : owner::Options {
  PublicRenderer public_page;                   // optional: without it owners see plain pages
  std::shared_ptr<editstore::Backend> backend;  // reads and saves the site's content
};

class Handler {
 public:
  explicit Handler(Options options);

  // True for "/admin" and every path below "/admin/".
  static bool is_path(std::string_view path);

  void serve_http(httpd::Request& r, httpd::ResponseWriter& w);

  // A public page: for a signed-in owner (GET or HEAD with a session cookie, on loopback in
  // local mode or over TLS otherwise) it is rendered in owner mode with the editor's policy;
  // everything else goes to `next` unchanged.
  void serve_public(httpd::Request& r, httpd::ResponseWriter& w, const httpd::Handler& next);

 private:
  void gated(httpd::Request& r, httpd::ResponseWriter& w);
  void setup_page(httpd::ResponseWriter& w, std::string instructions);
  void save_page(httpd::ResponseWriter& w, const httpd::Form& form,
                 const httpd::MultipartForm* upload);
  void save_theme(httpd::ResponseWriter& w, const httpd::Form& form);
  void editor_context(httpd::Request& r, httpd::ResponseWriter& w, const owner::Session& s);
  void theme_document(httpd::ResponseWriter& w);
  void log(std::string_view line) const;

  std::shared_ptr<owner::SignIn> signin_;
  PublicRenderer public_page_;
  std::shared_ptr<editstore::Backend> backend_;
};

}  // namespace plim::editor
