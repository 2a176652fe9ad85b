/*
 * Builds Set-Cookie header values from a Cookie and parses incoming Cookie headers into name/value
 * pairs. Both directions share the same byte tests: a name must be a non-empty token, and a value
 * may hold printable ASCII except double quote, semicolon and backslash. format_set_cookie drops
 * bytes that are not allowed instead of failing. The one exception is an invalid name, which
 * yields an empty string that set_cookie takes as "add nothing". Parsing skips bad pairs rather
 * than rejecting the whole header.
 */
#include "httpd/cookie.h"

#include <ctime>

#include "httpd/response.h"

namespace plim::httpd {

namespace {

// Token bytes are ASCII letters, digits and the listed punctuation. Space, '=', ';' and every
// other byte make a name invalid.
bool token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool valid_name(std::string_view n) {
  if (n.empty()) return false;
  for (unsigned char c : n) {
    if (!token_char(c)) return false;
  }
  return true;
}

// Printable ASCII (0x20 to 0x7e) minus the three bytes that would end or escape a value. Space and
// comma pass here, which is why format_set_cookie quotes a value holding them.
bool value_byte(unsigned char b) {
  return b >= 0x20 && b < 0x7f && b != '"' && b != ';' && b != '\\';
}

// A path may hold any printable byte except ';', which would start the next attribute.
bool path_byte(unsigned char b) { return b >= 0x20 && b < 0x7f && b != ';'; }

template <class Pred>
std::string keep_if(std::string_view s, Pred ok) {
  std::string out;
  for (unsigned char c : s) {
    if (ok(c)) out += static_cast<char>(c);
  }
  return out;
}

// One leading dot is ignored, so ".example.com" is checked as "example.com". Colons and brackets
// let a bracketed IPv6 literal through, and a hyphen at either end fails.
bool valid_domain(std::string_view d) {
  if (d.starts_with('.')) d.remove_prefix(1);
  if (d.empty() || d.size() > 255) return false;
  for (unsigned char c : d) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return !d.starts_with('-') && !d.ends_with('-');
}

// The calendar year of t in UTC, taken through gmtime_r.
int year_of(SysTime t) {
  time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return tm.tm_year + 1900;
}

}  // namespace

std::string format_set_cookie(const Cookie& c) {
  // The empty result tells set_cookie to add no header.
  if (!valid_name(c.name)) return "";
  std::string out = c.name + "=";
  std::string v = keep_if(c.value, value_byte);
  // Example: value "a b" is sent as "\"a b\"". Any double quote in the input was already dropped
  // by keep_if, so the added quotes cannot be closed early.
  if (v.find_first_of(" ,") != std::string::npos) v = "\"" + v + "\"";
  out += v;
  if (!c.path.empty()) out += "; Path=" + keep_if(c.path, path_byte);
  // An invalid domain leaves out only the Domain attribute, not the cookie. One leading dot is
  // stripped from what is sent.
  if (!c.domain.empty() && valid_domain(c.domain)) {
    std::string_view d = c.domain;
    if (d.starts_with('.')) d.remove_prefix(1);
    out += "; Domain=";
    out += d;
  }
  if (c.expires && year_of(*c.expires) >= 1601) out += "; Expires=" + format_http_time(*c.expires);
  if (c.max_age > 0) {
    out += "; Max-Age=" + std::to_string(c.max_age);
  } else if (c.max_age < 0) {
    out += "; Max-Age=0";
  }
  if (c.http_only) out += "; HttpOnly";
  if (c.secure) out += "; Secure";
  switch (c.same_site) {
    case SameSite::kDefault:
      break;
    case SameSite::kLax:
      out += "; SameSite=Lax";
      break;
    case SameSite::kStrict:
      out += "; SameSite=Strict";
      break;
    case SameSite::kNone:
      out += "; SameSite=None";
      break;
  }
  return out;
}

void set_cookie(ResponseWriter& w, const Cookie& c) {
  std::string v = format_set_cookie(c);
  if (!v.empty()) w.headers().add("Set-Cookie", v);
}

std::vector<std::pair<std::string, std::string>> parse_cookie_header(const Headers& h) {
  std::vector<std::pair<std::string, std::string>> out;
  // Each Cookie field is split on ';'. An empty part, as from ";;", is skipped, and a part without
  // '=' gives an empty value.
  for (std::string_view line : h.values("Cookie")) {
    line = trim_ows(line);
    while (!line.empty()) {
      size_t semi = line.find(';');
      std::string_view part = trim_ows(line.substr(0, semi));
      line = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
      if (part.empty()) continue;
      size_t eq = part.find('=');
      std::string_view name = trim_ows(part.substr(0, eq));
      std::string_view val =
          eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
      if (!valid_name(name)) continue;
      // Only a value at least two bytes long with a quote at both ends is unquoted. A lone '"'
      // stays and then fails value_byte.
      if (val.size() > 1 && val.front() == '"' && val.back() == '"') {
        val = val.substr(1, val.size() - 2);
      }
      bool ok = true;
      // If any byte fails value_byte, the whole pair is dropped rather than trimmed.
      for (unsigned char c : val) ok = ok && value_byte(c);
      if (ok) out.emplace_back(std::string(name), std::string(val));
    }
  }
  return out;
}

}  // namespace plim::httpd
