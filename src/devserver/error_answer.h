// Error answers: what the site handler returns when it cannot answer as asked, and which page
// answers it. Server::render_error writes the chosen page and sets its headers, once.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/error.h"

namespace plim::devserver {

// Why the handler did not answer: the status to send and what lies behind it.
struct HttpError {
  int status = 500;
  // The site's failure behind a 500 (a load or render error): logged, and shown with its
  // source excerpt and hint on the development page.
  std::optional<Error> cause;
  // When set, the answer is this text as text/plain, never a page: the site cannot show
  // pages at all ("Site synchronization is incomplete.") or the file behind the address is
  // changing ("Video unavailable.").
  std::string text;
};

// The outcome of the handler: done (the answer is written) or an error to render.
using Answer = std::expected<void, HttpError>;

inline std::unexpected<HttpError> http_error(int status, std::optional<Error> cause = {}) {
  return std::unexpected(HttpError{status, std::move(cause), {}});
}
inline std::unexpected<HttpError> text_error(int status, std::string text) {
  return std::unexpected(HttpError{status, std::nullopt, std::move(text)});
}

// The page an error is answered with.
enum class ErrorPage {
  kDevelopment,  // the development error page, with the error, its excerpt and a hint
  kSite,         // the site's own _404.html or _500.html
  kPlain,        // a built-in page naming the status
  kText,         // HttpError::text as text/plain
};

// What the choice depends on besides the error.
struct ErrorPageContext {
  bool production = false;
  bool local = false;      // the request comes from this machine (is_local_request)
  bool site_page = false;  // the loaded site has a page for the status
};

// Text errors are answered as text. Local browsers in development see the development page
// for every status but 404 (a missing address is the site's business: its own 404 page shows
// what visitors will see). Otherwise the site's page for the status, else the plain page.
ErrorPage choose_error_page(const HttpError& e, const ErrorPageContext& c);

}  // namespace plim::devserver
