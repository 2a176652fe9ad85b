/*
 * Builds the page local browsers see while the site is invalid. dev_error_view turns a request and
 * an HttpError into a DevErrorView: it truncates the message, picks a hint by walking kHints in
 * order, and takes the file, line and excerpt from a SourceError cause; a 405 overrides the texts.
 * render_dev_error writes the view as one self-contained HTML document with inline style and every
 * value escaped. dev_error_page adds the reload script and a Content-Security-Policy that admits
 * only that script by its SHA-256 hash.
 */
#include "devserver/dev_error.h"

#include <type_traits>

#include "base/encoding.h"
#include "base/text.h"
#include "devserver/server.h"
#include "html/escape.h"
#include "jsonx/parse.h"
#include "site/error_kind.h"
#include "sitescan/error_kind.h"
#include "tmpl/error_kind.h"

namespace plim::devserver {
namespace {

constexpr std::string_view kDefaultHint =
    "Check the error below and the dev terminal. Fix the template or configuration, then save. "
    "Plim will validate "
    "the site again automatically.";

// Whether the error carries one of `kinds` (a kind enum of the module that made it).
template <auto... kKinds>
bool has_kind(const Error& err) {
  using Kind = std::common_type_t<decltype(kKinds)...>;
  // The fold expression is true when the error's kind equals any of the listed values; a null kind
  // pointer means the error carries no kind of that enum.
  const Kind* kind = as<Kind>(err);
  return kind != nullptr && ((*kind == kKinds) || ...);
}

// Whether the error is pinned to a layout file.
bool in_layout_file(const Error& err) {
  // The whole cause chain is walked, so a wrapped error still counts when any cause points into a
  // file ending in ".layout.html". any_cast on a pointer yields null when the detail holds
  // something other than a SourceError.
  for (const Error* e = &err; e != nullptr; e = e->cause()) {
    const auto* source = std::any_cast<SourceError>(&e->detail());
    if (source != nullptr && source->file.ends_with(".layout.html")) return true;
  }
  return false;
}

bool layout_error(const Error& err) {
  return has_kind<site::ErrorKind::kLayout>(err) ||
         has_kind<sitescan::ErrorKind::kLayoutSetting>(err) ||
         has_kind<tmpl::ErrorKind::kLayoutSlot>(err) || in_layout_file(err);
}

bool snip_nesting_error(const Error& err) {
  return has_kind<sitescan::ErrorKind::kSnipNesting>(err) ||
         has_kind<tmpl::ErrorKind::kSnipNesting>(err);
}

bool syntax_error(const Error& err) {
  return has_kind<tmpl::ErrorKind::kSyntax>(err) ||
         has_kind<sitescan::ErrorKind::kSnipDirective>(err);
}

// The advice for each kind of error, first match first.
struct HintRule {
  bool (*applies)(const Error&);
  std::string_view hint;
};
// Order decides: the first rule that applies wins. An unclosed conditional inside a layout file
// gets the conditional advice, because that rule comes before layout_error.
const HintRule kHints[] = {
    {has_kind<tmpl::ErrorKind::kUnclosedConditional>,
     "Close this conditional with its matching {/if} or {/unless}. The highlighted line shows "
     "where it begins."},
    {has_kind<jsonx::ErrorKind::kInvalidJson>,
     "Check the JSON file for missing commas, trailing commas and unclosed quotes. JSON keys and "
     "strings need double quotes. Save when corrected."},
    {has_kind<tmpl::ErrorKind::kMissingPartial>,
     "Check the partial\u2019s name and location. {render footer} looks for _footer.html beside "
     "the calling template; {render /footer} starts at the site root."},
    {layout_error,
     "Check the leading plim settings comment and the selected layout file. Layout paths start "
     "at the site root, and a layout needs {slot} for the page content."},
    {has_kind<site::ErrorKind::kRouteCollision>,
     "Two HTML files map to the same URL. Keep just one: about.html and about/index.html both "
     "become /about."},
    {snip_nesting_error,
     "Editable snip regions cannot be nested. Give each region balanced opening and closing "
     "tags, then save the HTML file."},
    {syntax_error,
     "Check the template expression. Plim uses dotted names such as {app.site_name}, {render "
     "footer} for partials, and balanced {#if} or {#each} blocks."},
};

std::string esc(std::string_view s) { return html::escape(s); }

// The style sits inline in the page because the policy sets default-src 'none' and admits only
// inline styles.
constexpr std::string_view kStyle = R"(
:root{color-scheme:light dark;--bg:#f6f7f9;--fg:#1c2230;--muted:#5b6475;--card:#fff;--line:#dde1e8;--accent:#c2410c;--code:#0f172a;--codefg:#e2e8f0;--mark:#7c2d12}
@media (prefers-color-scheme:dark){:root{--bg:#0f131a;--fg:#e6e9ef;--muted:#9aa3b2;--card:#171c25;--line:#2a3140;--accent:#fb923c;--code:#0b0f15;--mark:#9a3412}}
*{box-sizing:border-box}body{margin:0;background:var(--bg);color:var(--fg);font:16px/1.55 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif}
header{display:flex;justify-content:space-between;align-items:center;padding:.75rem 1.5rem;border-bottom:1px solid var(--line);background:var(--card)}
header strong{letter-spacing:.02em}header span{color:var(--muted);font-size:.875rem}
main{max-width:60rem;margin:0 auto;padding:2rem 1.5rem 3rem}
.code{display:inline-block;font-weight:700;color:var(--accent);font-size:.875rem;letter-spacing:.08em;text-transform:uppercase}
h1{font-size:clamp(1.5rem,1.2rem + 1.5vw,2.25rem);line-height:1.2;margin:.25rem 0 .5rem}
.summary{color:var(--muted);margin:0 0 1rem}.request{font:600 .875rem/1.4 ui-monospace,SFMono-Regular,Menlo,monospace;color:var(--muted);margin-bottom:1.5rem;overflow-wrap:anywhere}
section{background:var(--card);border:1px solid var(--line);border-radius:.75rem;padding:1.25rem 1.5rem;margin-top:1.25rem}
h2{font-size:1rem;margin:0 0 .75rem}.file{font:600 .9rem ui-monospace,SFMono-Regular,Menlo,monospace;margin:0 0 .5rem;overflow-wrap:anywhere}
pre{margin:0;white-space:pre-wrap;overflow-wrap:anywhere;font:.875rem/1.5 ui-monospace,SFMono-Regular,Menlo,monospace}
.excerpt{margin-top:1rem;background:var(--code);color:var(--codefg);border-radius:.5rem;padding:.75rem 0;overflow-x:auto}
.row{display:flex;font:.85rem/1.6 ui-monospace,SFMono-Regular,Menlo,monospace;white-space:pre}
.row .n{flex:0 0 4rem;text-align:right;padding-right:1rem;color:#64748b;user-select:none}
.row .t{padding-right:1rem}.row.hl{background:var(--mark)}.row.hl .n{color:#fed7aa}
.hint{margin:0}
)";

}  // namespace

std::string dev_error_hint(const std::optional<Error>& err) {
  // With no cause, for example a bare 404 or 405, the default hint is used.
  if (!err) return std::string(kDefaultHint);
  for (const HintRule& rule : kHints) {
    if (rule.applies(*err)) return std::string(rule.hint);
  }
  return std::string(kDefaultHint);
}

DevErrorView dev_error_view(const httpd::Request& r, const HttpError& e) {
  DevErrorView v;
  v.code = e.status;
  v.path = r.escaped_path();
  // A HEAD request is shown as GET.
  v.method = r.method == "HEAD" ? "GET" : r.method;
  std::string text = e.cause ? e.cause->message() : "";
  // The message is capped at 8192 bytes: a 10000-byte message shows its first 8192 bytes followed
  // by " …".
  v.detail = text.size() > 8192 ? text.substr(0, 8192) + " …" : text;
  v.hint = dev_error_hint(e.cause);
  if (e.cause) {
    if (const SourceError* se = as<SourceError>(*e.cause)) {
      v.file = se->file;
      v.line = se->line;
      v.lines = se->lines;
    }
  }
  // A 405 replaces the title, summary, detail and hint, but keeps any file, line and excerpt taken
  // from the cause.
  if (e.status == 405) {
    v.title = "This address doesn\u2019t accept that request.";
    v.summary = "Website pages support GET and HEAD. Form submissions need a dedicated handler.";
    v.detail = "Method not allowed: " + r.method;
    v.hint =
        "Check the form\u2019s action and method. Contact forms submit to /_plim/contact; ordinary "
        "HTML pages "
        "cannot receive POST requests.";
  }
  return v;
}

std::string render_dev_error(const DevErrorView& v) {
  std::string out;
  out.reserve(8192);
  out += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<meta name=\"robots\" content=\"noindex, nofollow\">\n";
  out += "<title>" + std::to_string(v.code) + " \u00b7 PlimCMS development</title>\n<style>";
  out += kStyle;
  out +=
      "</style>\n</head>\n<body>\n<header><strong>PlimCMS</strong><span>Local "
      "development</span></header>\n<main>\n";
  out += "<span class=\"code\">Error " + std::to_string(v.code) + "</span>\n";
  out += "<h1>" + esc(v.title) + "</h1>\n<p class=\"summary\">" + esc(v.summary) + "</p>\n";
  out += "<div class=\"request\">" + esc(v.method) + " " + esc(v.path) + "</div>\n";
  out += "<section aria-labelledby=\"what\"><h2 id=\"what\">What happened</h2>\n";
  // The file line appears only with a SourceError file, and ":line" only for a line above zero.
  if (!v.file.empty()) {
    out += "<p class=\"file\">" + esc(v.file);
    if (v.line > 0) out += ":" + std::to_string(v.line);
    out += "</p>\n";
  }
  out += "<pre>" + esc(v.detail) + "</pre>\n";
  if (!v.lines.empty()) {
    out += "<div class=\"excerpt\" role=\"group\" aria-label=\"Source excerpt\">\n";
    for (const auto& l : v.lines) {
      // The highlighted row is marked aria-current, so screen readers also point to the line the
      // error concerns.
      out += l.highlight ? "<div class=\"row hl\" aria-current=\"true\">" : "<div class=\"row\">";
      out += "<span class=\"n\">" + std::to_string(l.number) + "</span><span class=\"t\">" +
             esc(l.text) + "</span></div>\n";
    }
    out += "</div>\n";
  }
  out +=
      "</section>\n<section aria-labelledby=\"fix\"><h2 id=\"fix\">How to fix it</h2>\n<p "
      "class=\"hint\">" +
      esc(v.hint) + "</p></section>\n</main>\n</body>\n</html>\n";
  return out;
}

DevErrorPage dev_error_page(const httpd::Request& r, const HttpError& e, uint64_t revision) {
  std::string html = render_dev_error(dev_error_view(r, e));
  std::string script = reload_script(revision);
  // The hash must cover exactly the script's inline content. The first 8 and last 9 characters of
  // reload_script's text are removed before hashing, and the full text is the one inserted.
  std::string js = script.substr(8, script.size() - 8 - 9);
  auto digest = sha256(js);
  std::string hash =
      base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  // The policy blocks every resource except the inline styles, the one hashed script and
  // connections to the same origin. It also forbids a base URL, form submission and framing by
  // other pages.
  return {insert_script(std::move(html), script),
          "default-src 'none'; style-src 'unsafe-inline'; script-src 'sha256-" + hash +
              "'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
              "frame-ancestors 'none'"};
}

}  // namespace plim::devserver
