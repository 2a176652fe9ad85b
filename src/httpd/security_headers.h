// The security header sets of every answer the application gives, as data in one table, so
// that a page, an error and a file of the same kind always carry the same fields.
//
//   set_security_headers(w.headers(), HeaderSet::kContact);
//
// Each set replaces the fields it names and leaves all others alone. Sets that name a
// Content-Type give the kind's default, which a handler may still replace (an asset's type).
#pragma once

#include <string_view>

#include "httpd/headers.h"

namespace plim::httpd {

enum class HeaderSet {
  kSitePage,      // the site's own pages, files and error pages
  kDevErrorPage,  // the development error page (its policy comes with the page)
  kAdminPage,     // the sign-in pages and the editor's API under /admin
  kAdminAsset,    // the editor's files under /admin/assets/
  kOwnerPage,     // a site page rendered for a signed-in owner (policy: owner_page_policy)
  kContact,       // the contact form's plain-text answers
  kEmailPreview,  // the email preview pages
  kPlainError,    // an error answered before any route was chosen (no set of its own)
};

void set_security_headers(Headers& h, HeaderSet set);

// The content security policy of an owner's page, trusting `script_sources` (the editor's
// script address and hash sources, each with a leading space).
std::string owner_page_policy(std::string_view script_sources);

// The text of every "not found" answer in plain text.
inline constexpr std::string_view kNotFoundText = "404 page not found";

}  // namespace plim::httpd
