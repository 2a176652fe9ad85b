/*
 * Applies one row of a fixed table of header values for each HeaderSet. set_security_headers scans
 * kSets for the row of the given set and sets each non-empty field, plus X-Content-Type-Options,
 * which every row gets. owner_page_policy appends script sources to the owner-page policy, whose
 * text ends with the bare "script-src" directive.
 */
#include "httpd/security_headers.h"

#include <string>

namespace plim::httpd {
namespace {

// cache_control and referrer_policy follow the same rule as the marked fields: an empty one sets
// nothing.
struct Fields {
  HeaderSet set;
  std::string_view content_type;  // "" leaves it alone
  std::string_view cache_control;
  std::string_view referrer_policy;
  std::string_view frame_options;            // "" leaves it alone
  std::string_view content_security_policy;  // "" leaves it alone
};

constexpr std::string_view kAdminPolicy =
    "default-src 'none'; style-src 'self' https: 'unsafe-inline'; font-src 'self' https: data:; "
    "img-src 'self' https: data:; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
constexpr std::string_view kOwnerPagePolicy =
    "default-src 'none'; style-src 'self' https: 'unsafe-inline'; font-src 'self' https: data:; "
    "img-src 'self' https: data: blob:; media-src 'self' https: blob:; connect-src 'self'; "
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'; script-src";
constexpr std::string_view kEmailPreviewPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; frame-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kText = "text/plain; charset=utf-8";
constexpr std::string_view kSiteReferrer = "strict-origin-when-cross-origin";

// kPlainError is all empty, so it sets only X-Content-Type-Options.
constexpr Fields kSets[] = {
    {HeaderSet::kSitePage, "", "no-store", kSiteReferrer, "", ""},
    {HeaderSet::kDevErrorPage, "", "private, no-store", "no-referrer", "DENY", ""},
    {HeaderSet::kAdminPage, kHtml, "no-store", "same-origin", "DENY", kAdminPolicy},
    {HeaderSet::kAdminAsset, kHtml, "no-store", "same-origin", "", ""},
    {HeaderSet::kOwnerPage, "", "private, no-store", "same-origin", "DENY", ""},
    {HeaderSet::kContact, kText, "no-store", "no-referrer", "", ""},
    {HeaderSet::kEmailPreview, "", "private, no-store", "no-referrer", "", kEmailPreviewPolicy},
    {HeaderSet::kPlainError, "", "", "", "", ""},
};

}  // namespace

void set_security_headers(Headers& h, HeaderSet set) {
  for (const Fields& f : kSets) {
    if (f.set != set) continue;
    if (!f.content_type.empty()) h.set("Content-Type", f.content_type);
    if (!f.cache_control.empty()) h.set("Cache-Control", f.cache_control);
    if (!f.referrer_policy.empty()) h.set("Referrer-Policy", f.referrer_policy);
    // Set for every row, whatever its other fields hold.
    h.set("X-Content-Type-Options", "nosniff");
    if (!f.frame_options.empty()) h.set("X-Frame-Options", f.frame_options);
    if (!f.content_security_policy.empty())
      h.set("Content-Security-Policy", f.content_security_policy);
    // The first matching row ends the scan; a value with no row changes nothing.
    return;
  }
}

std::string owner_page_policy(std::string_view script_sources) {
  // kOwnerPagePolicy ends with "script-src", so each source must bring its own leading space: "
  // 'self'" gives "...script-src 'self'".
  return std::string(kOwnerPagePolicy) + std::string(script_sources);
}

}  // namespace plim::httpd
