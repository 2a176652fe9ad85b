/*
 * Splits an HTTP request-target into path, query and host, and converts between percent-encoded
 * and decoded text. parse_target rejects control bytes and cuts the absolute form down to its
 * path. It then separates the query, decodes the path through unescape, and re-encodes it with
 * escape_path to learn whether the client's spelling differs from the standard one. unescape
 * serves both path and query and differs only in how "+" is read.
 */
#include "httpd/url_path.h"

#include "base/text.h"

namespace plim::httpd {

namespace {

// Gives the value of one hex digit in either case, or -1, which unescape treats as a malformed
// escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::string> unescape(std::string_view raw, bool plus_is_space) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      // Fewer than two bytes follow the "%". substr clamps, so for "a%4" the message quotes just
      // "%4".
      if (i + 2 >= raw.size()) {
        std::string_view bad = raw.substr(i, 3);
        return failf("invalid URL escape {}", quote(bad));
      }
      int hi = hex_value(raw[i + 1]);
      int lo = hex_value(raw[i + 2]);
      if (hi < 0 || lo < 0) return failf("invalid URL escape {}", quote(raw.substr(i, 3)));
      // Two digits give one byte: "%2F" gives 2*16+15 = 47, which is "/". The decoded byte may be
      // anything, including "%" or NUL, and it is not decoded a second time.
      out.push_back(static_cast<char>(hi * 16 + lo));
      // Skips the two digits; the loop's ++i then moves past the escape.
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// Writes c as "%" and two upper-case hex digits, high nibble first, so 0x20 gives "%20".
void append_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

}  // namespace

Result<std::string> unescape_path(std::string_view raw) { return unescape(raw, false); }
Result<std::string> unescape_query(std::string_view raw) { return unescape(raw, true); }

std::string escape_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    // Reserved sub-delimiters and "/" stay bare, so a decoded "/" looks like a separator again.
    // "?", "#", "%", space and non-ASCII bytes are escaped.
    bool keep = unreserved(c) || c == '$' || c == '&' || c == '+' || c == ',' || c == '/' ||
                c == ':' || c == ';' || c == '=' || c == '@';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

std::string escape_query(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

Result<Target> parse_target(std::string_view target) {
  for (unsigned char c : target) {
    // Checked on the raw target before decoding, so an escaped control byte such as "%0A" still
    // passes here.
    if (c < 0x20 || c == 0x7f) return fail("invalid control character in URL");
  }
  Target t;
  if (target == "*") {
    t.raw_path = t.path = "*";
    return t;
  }
  std::string_view rest = target;
  if (rest.empty() || rest.front() != '/') {
    // Absolute form: scheme "://" authority path.
    size_t sep = rest.find("://");
    // Without "://" the scheme is empty and fails the check below, so remove_prefix never receives
    // npos + 3.
    std::string scheme = sep == std::string_view::npos ? "" : to_lower_ascii(rest.substr(0, sep));
    if (scheme != "http" && scheme != "https") return fail("invalid request URI");
    rest.remove_prefix(sep + 3);
    size_t end = rest.find_first_of("/?");
    t.host = std::string(rest.substr(0, end));
    // An "@" would put user information in the authority, and that is refused.
    if (t.host.empty() || t.host.find('@') != std::string::npos) {
      return fail("invalid request URI");
    }
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (!rest.empty() && rest.front() == '?') {
      t.raw_query = std::string(rest.substr(1));
      rest = {};
    }
  }
  size_t q = rest.find('?');
  if (q != std::string_view::npos) {
    t.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // Only the part before "?" is searched for "#"; a "#" inside the query is kept in raw_query.
  if (rest.find('#') != std::string_view::npos) return fail("invalid request URI");
  auto path = unescape_path(rest);
  if (!path) return std::unexpected(path.error());
  t.raw_path = std::string(rest);
  t.path = std::move(*path);
  // Raw "/a%2Fb" decodes to "/a/b", which escapes back as "/a/b", so the flag is true. Raw
  // "/a%20b" round-trips and gives false.
  t.has_raw_path = escape_path(t.path) != t.raw_path;
  return t;
}

}  // namespace plim::httpd
