// HTML, URL and srcset escapers, attribute-name filtering, and applying an Escaper.
#include "tmpl/escape.h"

#include "base/text.h"
#include "html/escape.h"
#include "tmpl/html_context.h"

namespace plim::tmpl {

namespace json = boost::json;

namespace {

// Escapes a printed Value for the place it lands by running its Escaper's steps in order. apply()
// treats the first step specially, because only that step sees the Value: it can tell trusted
// HTML, trusted URLs and JSON values apart. Each later step reads the text the step before it
// produced. Intermediate text moves between a local string and the caller's scratch buffer, and
// only the last step writes into out. The individual escapers append to out; percent escapes use
// the uppercase hex digits of kHex.
constexpr char kHex[] = "0123456789ABCDEF";

bool is_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Percent-encodes each byte that is not kept; unreserved characters are always kept. With
// normalize, the reserved set and '%' are also kept, so an existing escape such as "%20" passes
// through unchanged, and a comma is kept unless encode_comma is set. Example: a space (0x20)
// becomes "%20", and the UTF-8 bytes 0xC3 0xA9 become "%C3%A9".
void url_process(std::string_view s, std::string& out, bool normalize, bool encode_comma) {
  for (char ch : s) {
    // The unsigned cast makes c >> 4 index kHex correctly for bytes of 0x80 and above.
    auto c = static_cast<unsigned char>(ch);
    bool keep = is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
    if (!keep && normalize) {
      keep = std::string_view("!#$&*+/:;=?@[]%").find(ch) != std::string_view::npos ||
             (c == ',' && !encode_comma);
    }
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// HTML escaping for printed values: as html::escape_to, and a NUL byte becomes U+FFFD (what a
// browser reads it as in an attribute value), so no printed value carries a NUL into the page.
void html_escape_value(std::string_view in, std::string& out) {
  size_t start = 0;
  // For "a\0b" this escapes "a", writes U+FFFD, moves start past the NUL, and escapes "b" after
  // the loop; text with no NUL goes straight to the final call.
  for (size_t nul = in.find('\0'); nul != std::string_view::npos; nul = in.find('\0', start)) {
    html::escape_to(out, in.substr(start, nul - start));
    out += "\xEF\xBF\xBD";
    start = nul + 1;
  }
  html::escape_to(out, in.substr(start));
}

}  // namespace

// In an unquoted value, white space, quotes, '=', '`' and angle brackets could end the value or
// begin another attribute, so each of them (and '+') becomes a numeric reference. NUL becomes
// U+FFFD as in html_escape_value, and every other byte, including non-ASCII, is copied.
void html_unquoted_escape(std::string_view s, std::string& out) {
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '=':
        out += "&#61;";
        break;
      case '`':
        out += "&#96;";
        break;
      case '+':
        out += "&#43;";
        break;
      case ' ':
        out += "&#32;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\v':
        out += "&#11;";
        break;
      case '\f':
        out += "&#12;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '\0':
        out += "\xEF\xBF\xBD";
        break;
      default:
        out += c;
    }
  }
}

bool url_scheme_allowed(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  std::string_view scheme = url.substr(0, colon);
  if (scheme.find('/') != std::string_view::npos) return true;
  std::string lower = to_lower_ascii(scheme);
  return lower == "http" || lower == "https" || lower == "mailto";
}

void url_normalize(std::string_view s, std::string& out, bool encode_comma) {
  url_process(s, out, true, encode_comma);
}

// Without normalize, '%' and the reserved characters are encoded too, so "a&b=c" becomes
// "a%26b%3Dc".
void url_escape(std::string_view s, std::string& out) { url_process(s, out, false, false); }

void srcset_escape(std::string_view s, std::string& out) {
  size_t left = 0;
  while (true) {
    size_t comma = s.find(',', left);
    std::string_view part =
        s.substr(left, comma == std::string_view::npos ? std::string_view::npos : comma - left);
    size_t start = 0;
    while (start < part.size() && is_html_space(part[start])) ++start;
    size_t end = part.size();
    while (end > start && is_html_space(part[end - 1])) --end;
    size_t url_end = start;
    while (url_end < end && !is_html_space(part[url_end])) ++url_end;
    std::string_view url = part.substr(start, url_end - start);
    bool metadata_ok = true;
    for (size_t i = url_end; i < end; ++i) {
      auto c = static_cast<unsigned char>(part[i]);
      if (!is_html_space(part[i]) && !is_alnum(c) && c != '.') metadata_ok = false;
    }
    if (metadata_ok && url_scheme_allowed(url)) {
      out.append(part.substr(0, start));
      url_normalize(url, out, true);
      out.append(part.substr(url_end, end - url_end));
    } else {
      out += kUnsafeURL;
    }
    // An empty value, or an empty candidate after a trailing comma, has an empty URL and
    // descriptor, so it writes nothing.
    if (comma == std::string_view::npos) break;
    out += ',';
    left = comma + 1;
  }
}

// A name passes only if it is non-empty, holds only letters, digits, '-' and '_', and has
// attr_type Plain. So "title" and "data-x" pass, while "onclick" and "href" become kUnsafe.
bool attr_name_allowed(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_alnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return attr_type(s) == AttrType::Plain;
}

namespace {

void apply_step(Step step, std::string_view in, std::string& out) {
  switch (step) {
    case Step::Raw:
      out.append(in);
      return;
    case Step::Elide:
      return;
    case Step::HtmlText:
    case Step::Html:
      html_escape_value(in, out);
      return;
    case Step::HtmlUnquoted:
      html_unquoted_escape(in, out);
      return;
    case Step::HtmlUnquotedStart:
      if (in.empty()) {
        out += "\"\"";
      } else {
        html_unquoted_escape(in, out);
      }
      return;
    case Step::AttrName:
      out.append(attr_name_allowed(in) ? in : kUnsafe);
      return;
    case Step::UrlFilter:
      out.append(url_scheme_allowed(in) ? in : kUnsafeURL);
      return;
    case Step::UrlNormalize:
      url_normalize(in, out);
      return;
    case Step::UrlEscape:
      url_escape(in, out);
      return;
    case Step::Srcset:
      srcset_escape(in, out);
      return;
    case Step::JsValue: {
      // Here the input is text from an earlier step; wrapping it as a JSON string makes js_value
      // write it as a quoted, escaped string literal.
      Value v(boost::json::value(boost::json::string_view(in.data(), in.size())));
      js_value(v, out);
      return;
    }
    case Step::JsString:
      js_string_escape(in, out);
      return;
    case Step::JsRegexp:
      js_regexp_escape(in, out);
      return;
    case Step::CssValue:
      out.append(css_value_allowed(in) ? in : kUnsafe);
      return;
    case Step::CssString:
      css_escape(in, out);
      return;
  }
}

}  // namespace

void apply(const Escaper& esc, const Value& v, std::string& out, std::string& scratch) {
  if (esc.size == 0) {
    // Never chosen by a build; escaping as HTML keeps a print that no build reached safe.
    std::string text;
    append_text(text, v);
    html_escape_value(text, out);
    return;
  }
  Step first = esc.steps[0];
  if (first == Step::Elide) return;
  // Trusted HTML is honoured only when HtmlText is the first step; any other first step escapes it
  // as text.
  bool trusted_html = first == Step::HtmlText && v.is_safe_html();
  if (trusted_html && esc.size == 1) {
    out += v.trusted_text();
    return;
  }
  size_t i = 0;
  std::string cur;
  if (trusted_html) {  // trusted in a nested document, still escaped for the attribute
    cur = v.trusted_text();
    i = 1;
  } else if (first == Step::JsValue) {
    js_value(v, cur);
    i = 1;
  } else {
    const json::value* j = v.json();
    if (esc.size == 1 && j != nullptr && j->is_string()) {
      // The common case: one step over a string, written straight to out.
      const auto& s = j->get_string();
      apply_step(first, std::string_view(s.data(), s.size()), out);
      return;
    }
    append_text(cur, v);
    // A trusted URL skips only the scheme filter; the steps after it still escape it.
    if (first == Step::UrlFilter && v.is_safe_url()) i = 1;
  }
  for (; i < esc.size; ++i) {
    if (i + 1 == esc.size) {
      apply_step(esc.steps[i], cur, out);
      return;
    }
    scratch.clear();
    apply_step(esc.steps[i], cur, scratch);
    // Swapping rather than copying keeps both buffers' capacity for the next step and the next
    // print.
    cur.swap(scratch);
  }
  // Reached only when the first step was consumed before the loop and it was also the last step (a
  // lone JsValue, or a trusted URL under UrlFilter); cur then already holds the final text.
  out += cur;
}

}  // namespace plim::tmpl
