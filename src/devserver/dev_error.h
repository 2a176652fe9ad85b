// The development error page: what went wrong, where, and how to fix it, shown to local
// browsers while the site is invalid. It reloads itself once the site is fixed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/source_error.h"
#include "httpd/request.h"
#include "httpd/response.h"

namespace plim::devserver {

struct DevErrorView {
  int code = 500;
  std::string title = "Application error";
  std::string summary = "Plim found a problem in your site.";
  std::string detail;
  std::string hint;
  std::string path;
  std::string method;
  std::string file;
  int line = 0;
  std::vector<SourceLine> lines;
};

// The advice for an error text (the first matching rule, else the default hint).
std::string dev_error_hint(std::string_view error_text);

// Fills the view for a request and an optional error.
DevErrorView dev_error_view(const httpd::Request& r, int status, const std::optional<Error>& err);

// The page's HTML (every value escaped), without the reload script.
std::string render_dev_error(const DevErrorView& v);

// Answers with the development error page, its security headers and the reload script.
void serve_dev_error(const httpd::Request& r, httpd::ResponseWriter& w, int status,
                     const std::optional<Error>& err, uint64_t revision);

}  // namespace plim::devserver
