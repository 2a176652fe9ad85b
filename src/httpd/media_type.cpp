/*
 * Parses a Content-Type style value into a lower-cased type and an ordered list of parameters. The
 * part before the first ';' must be a single token or token/token. Each following ";name=value" is
 * read with consume_token, then consume_value. A value is either a bare token or a quoted string
 * with backslash escapes.
 */
#include "httpd/media_type.h"

#include "base/text.h"
#include "httpd/headers.h"

namespace plim::httpd {

namespace {

bool tspecial(char c) {
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos;
}

// Visible ASCII except the tspecials. Space, control bytes and bytes at or above 0x7f all end a
// token.
bool token_char(unsigned char c) { return c > 0x20 && c < 0x7f && !tspecial(static_cast<char>(c)); }

std::string_view consume_token(std::string_view& s) {
  size_t i = 0;
  while (i < s.size() && token_char(static_cast<unsigned char>(s[i]))) ++i;
  std::string_view t = s.substr(0, i);
  s.remove_prefix(i);
  return t;
}

// The quoted branch appends to out, so callers pass an empty string. A backslash copies the next
// character literally. A CR or LF, or a missing closing quote, makes the value invalid.
bool consume_value(std::string_view& s, std::string& out) {
  if (s.empty()) return false;
  if (s.front() != '"') {
    std::string_view t = consume_token(s);
    if (t.empty()) return false;
    out = std::string(t);
    return true;
  }
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
    if (c == '\\' && i + 1 < s.size()) {
      out += s[++i];
    } else if (c == '\r' || c == '\n') {
      return false;
    } else {
      out += c;
    }
  }
  return false;
}

}  // namespace

std::string_view MediaType::param(std::string_view name) const {
  for (const auto& [k, v] : params) {
    if (k == name) return v;
  }
  // An absent parameter and one with an empty value both give "".
  return {};
}

Result<MediaType> parse_media_type(std::string_view v) {
  MediaType mt;
  size_t semi = v.find(';');
  std::string_view base = trim_ows(v.substr(0, semi));
  if (base.empty()) return fail("mime: no media type");
  size_t slash = base.find('/');
  std::string_view major = base.substr(0, slash);
  std::string_view a = major;
  // The whole major part must be one token, so "text /html" fails on the space. The same test
  // applies to the minor part after the slash.
  if (consume_token(a).empty() || !a.empty()) return fail("mime: expected token after slash");
  if (slash != std::string_view::npos) {
    std::string_view minor = base.substr(slash + 1);
    std::string_view b = minor;
    if (consume_token(b).empty() || !b.empty()) return fail("mime: expected token after slash");
  }
  // The stored type is the whole base, slash included, such as "text/html".
  mt.type = to_lower_ascii(base);
  std::string_view rest = semi == std::string_view::npos ? std::string_view() : v.substr(semi);
  while (true) {
    rest = trim_ows(rest);
    if (rest.empty()) break;
    if (rest.front() != ';') return fail("mime: invalid media parameter");
    rest.remove_prefix(1);
    rest = trim_ows(rest);
    if (rest.empty()) break;  // a trailing ";" is tolerated
    std::string name = to_lower_ascii(consume_token(rest));
    if (name.empty() || rest.empty() || rest.front() != '=') {
      return fail("mime: invalid media parameter");
    }
    rest.remove_prefix(1);
    std::string value;
    if (!consume_value(rest, value)) return fail("mime: invalid media parameter");
    // Names are already lower-cased, so "Name" and "name" count as duplicates. The search is
    // linear over the parameters kept so far.
    for (const auto& p : mt.params) {
      if (p.first == name) return fail("mime: duplicate parameter name");
    }
    mt.params.emplace_back(std::move(name), std::move(value));
  }
  return mt;
}

}  // namespace plim::httpd
