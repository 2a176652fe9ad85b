// The development error page: what went wrong, where, and how to fix it, shown to local
// browsers while the site is invalid. It reloads itself once the site is fixed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/source_error.h"
#include "devserver/error_answer.h"
#include "httpd/request.h"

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

// The advice for an error, chosen by its kind (the first matching rule, else the default
// hint); an error of a layout file gets the layout advice unless a rule above it matches.
std::string dev_error_hint(const std::optional<Error>& err);

// Fills the view for a request and an error answer.
DevErrorView dev_error_view(const httpd::Request& r, const HttpError& e);

// The page's HTML (every value escaped), without the reload script.
std::string render_dev_error(const DevErrorView& v);

// The development error page for `e` with the reload script for `revision`, and its
// Content-Security-Policy (which admits that script only).
struct DevErrorPage {
  std::string html;
  std::string content_security_policy;
};
DevErrorPage dev_error_page(const httpd::Request& r, const HttpError& e, uint64_t revision);

}  // namespace plim::devserver
