/*
 * Picks an error's page in order: its text, then the development page (local, not production, not
 * 404), then the site's page, else plain.
 */
#include "devserver/error_answer.h"

namespace plim::devserver {

ErrorPage choose_error_page(const HttpError& e, const ErrorPageContext& c) {
  if (!e.text.empty()) return ErrorPage::kText;
  if (!c.production && c.local && e.status != 404) return ErrorPage::kDevelopment;
  return c.site_page ? ErrorPage::kSite : ErrorPage::kPlain;
}

}  // namespace plim::devserver
