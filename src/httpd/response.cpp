/*
 * Writes standard answers on any ResponseWriter: plain-text errors, redirects and HTML pages.
 * redirect resolves relative targets against the request path with the lexical clean_path, keeps
 * the query out of the cleaning, and percent-escapes non-ASCII bytes in Location.
 */
#include "httpd/response.h"

#include <vector>

#include <fmt/format.h>

#include "html/escape.h"
#include "httpd/request.h"
#include "httpd/status.h"

namespace plim::httpd {

namespace {

// Lexical clean-up of a slash-separated path: "." and ".." elements and repeated slashes
// are removed; an empty result is "." (relative) or "/" (rooted).
std::string clean_path(std::string_view p) {
  if (p.empty()) return ".";
  bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  // The loop runs until i passes p.size() so that the last element is read; example "a/./b/../c"
  // leaves parts a, c and gives "a/c".
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view el = p.substr(i, j - i);
    if (el.empty() || el == ".") {
    } else if (el == "..") {
      // A rooted path drops ".." at the root ("/../x" gives "/x"); a relative one keeps a leading
      // ".." ("../x" stays "../x").
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(el);
      }
    } else {
      parts.push_back(el);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string hex_escape_non_ascii(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    // Only bytes 0x80 and up are escaped, as %XX in upper-case hex; ASCII, spaces included, passes
    // through.
    if (c >= 0x80) {
      out += fmt::format("%{:02X}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool has_scheme_or_host(std::string_view url) {
  if (url.starts_with("//")) return true;
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    // A scheme is a letter, then letters, digits, '+', '-' or '.', up to the first colon;
    // "mailto:x" counts, "1a:b" and "/a:b" do not.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void http_error(ResponseWriter& w, std::string_view message, int status) {
  Headers& h = w.headers();
  h.remove("Content-Length");
  h.set("Content-Type", "text/plain; charset=utf-8");
  h.set("X-Content-Type-Options", "nosniff");
  w.write_header(status);
  std::string body(message);
  body += '\n';
  (void)w.write(body);
}

void redirect(const Request& r, ResponseWriter& w, std::string_view url_in, int status) {
  std::string url(url_in);
  if (!has_scheme_or_host(url)) {
    std::string old = r.path.empty() ? "/" : r.path;
    if (url.empty() || url.front() != '/') {
      // Example: path "/a/b" and url "c?x=1" give "/a/c?x=1"; the query is split off before
      // cleaning, so its slashes and dots are kept.
      url = old.substr(0, old.rfind('/') + 1) + url;
    }
    std::string query;
    if (size_t q = url.find('?'); q != std::string::npos) {
      query = url.substr(q);
      url.resize(q);
    }
    bool trailing = url.ends_with('/');
    url = clean_path(url);
    // clean_path drops a trailing slash, so it is put back to keep a directory target.
    if (trailing && !url.ends_with('/')) url += '/';
    url += query;
  }
  Headers& h = w.headers();
  // Read before Location is set; a Content-Type the caller set suppresses both the HTML type and
  // the body.
  bool had_type = h.has("Content-Type");
  h.set("Location", hex_escape_non_ascii(url));
  if (!had_type && (r.method == "GET" || r.method == "HEAD")) {
    h.set("Content-Type", "text/html; charset=utf-8");
  }
  w.write_header(status);
  if (!had_type && r.method == "GET") {
    (void)w.write(
        fmt::format("<a href=\"{}\">{}</a>.\n\n", html::escape(url), status_text(status)));
  }
}

void write_html(ResponseWriter& w, int status, std::string_view html) {
  w.headers().set("Content-Type", "text/html; charset=utf-8");
  w.headers().set("Content-Length", std::to_string(html.size()));
  w.write_header(status);
  (void)w.write(html);
}

}  // namespace plim::httpd
