/*
 * Turns an icon directive into a sequence of literal and expression pieces of svg markup. parse
 * reads the name and attributes into a Directive, and parse_value splits each value into escaped
 * literal text and "{...}" expressions. svg_attributes merges the given attributes over the
 * defaults, and markup writes them in map order around the body. add_literal keeps adjacent
 * literal text in one piece, so pieces alternate between literal and expression. compile_icon gets
 * the body from a lookup callback, while compile_icon_markup sanitises a raw SVG and flattens the
 * pieces into one string.
 */
#include "icons/compile.h"

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "html/escape.h"
#include "icons/name.h"
#include "icons/sanitize.h"
#include "tmpl/error_kind.h"

namespace plim::icons {

namespace {

using tmpl::IconPiece;
using Pieces = std::vector<IconPiece>;

// These are the only white-space bytes the directive grammar accepts; form feed and vertical tab
// are not among them.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view skip_blank(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trim_blank(std::string_view s) {
  s = skip_blank(s);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// ^[a-z][a-z0-9-]*$
bool attribute_name(std::string_view s) {
  // The first byte must be a lowercase letter, so "-x" and "1x" are refused before the allow-list
  // is consulted.
  if (s.empty() || s[0] < 'a' || s[0] > 'z') return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

bool allowed_attribute(std::string_view s) {
  static constexpr std::string_view kAllowed[] = {
      "class", "id",     "size",         "width",          "height",
      "fill",  "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin",
      "color", "role",   "tabindex"};
  for (std::string_view a : kAllowed) {
    if (s == a) return true;
  }
  // Any aria- or data- name passes here, as long as attribute_name accepted the whole name.
  return s.starts_with("aria-") || s.starts_with("data-");
}

void add_literal(Pieces& out, std::string_view html) {
  if (html.empty()) return;
  // A new literal piece starts only at the beginning or after an expression, so literal runs stay
  // merged.
  if (out.empty() || out.back().expression) out.push_back({false, {}});
  out.back().text += html;
}

void add_pieces(Pieces& out, const Pieces& in) {
  for (const IconPiece& p : in) {
    if (p.expression) {
      out.push_back(p);
    } else {
      add_literal(out, p.text);
    }
  }
}

// Literal text of a value as it will stand in the attribute: decoded, escaped again, and
// with "[" written as a reference so that no value can form a template delimiter.
std::string literal(std::string_view text) {
  // Unescaping first means "&amp;" and "&" both end up as "&amp;", so nothing is escaped twice.
  std::string escaped = html::escape(html::unescape(text));
  std::string out;
  out.reserve(escaped.size());
  for (char c : escaped) {
    if (c == '[') {
      out += "&#91;";
    } else {
      out += c;
    }
  }
  return out;
}

Result<Pieces> parse_value(std::string_view v) {
  Pieces out;
  size_t i = 0;
  while (i < v.size()) {
    // Text up to each "{" is literal, and the expression runs to the first "}" after it. So
    // "a{b{c}d" gives literal "a", expression "b{c" and literal "d".
    size_t open = v.find('{', i);
    add_literal(out, literal(v.substr(
                         i, open == std::string_view::npos ? std::string_view::npos : open - i)));
    if (open == std::string_view::npos) break;
    size_t close = v.find('}', open);
    if (close == std::string_view::npos)
      return fail(tmpl::kind_error(tmpl::ErrorKind::kSyntax, "unclosed icon attribute expression"));
    // An empty "{}" still yields an expression piece, with empty text.
    out.push_back({true, std::string(v.substr(open + 1, close - open - 1))});
    i = close + 1;
  }
  return out;
}

struct Directive {
  std::string name;
  std::map<std::string, Pieces> attrs;  // as given
};

Result<Directive> parse(std::string_view d) {
  Directive out;
  // Assumes `d` starts with the four letters "icon". The name then runs up to the next white
  // space.
  std::string_view rest = skip_blank(d.substr(4));  // after "icon"
  size_t end = 0;
  while (end < rest.size() && !blank(rest[end])) end++;
  out.name = std::string(rest.substr(0, end));
  if (!valid_icon_name(out.name)) return fail("icon requires a literal lowercase kebab-case name");
  rest.remove_prefix(end);
  while (!rest.empty()) {
    // This is reached right after the name or a closing quote, so `size="1"class="a"` fails here.
    if (!blank(rest.front())) return fail("icon attributes must be separated by whitespace");
    rest = skip_blank(rest);
    if (rest.empty()) break;
    size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return fail("icon attributes require quoted values");
    // The name is everything before the first "=", trimmed. It is validated only after the value
    // is read, so a bad name with an unclosed value reports the unclosed error.
    std::string name(trim_blank(rest.substr(0, eq)));
    rest = skip_blank(rest.substr(eq + 1));
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) {
      return failf("icon attribute {} requires a quoted value", quote(name));
    }
    // The value ends at the next matching quote and has no escapes, so it cannot contain its own
    // quote character.
    size_t close = rest.find(rest.front(), 1);
    if (close == std::string_view::npos) return failf("unclosed icon attribute {}", quote(name));
    std::string_view value = rest.substr(1, close - 1);
    if (value.empty()) return failf("icon attribute {} requires a quoted value", quote(name));
    rest.remove_prefix(close + 1);
    if (!attribute_name(name) || !allowed_attribute(name))
      return failf("unsupported icon attribute {}", quote(name));
    // The map keeps names sorted and unique, which gives markup its ascending attribute order.
    if (out.attrs.contains(name)) return failf("duplicate icon attribute {}", quote(name));
    auto pieces = parse_value(value);
    if (!pieces) return fail(pieces.error());
    out.attrs.emplace(std::move(name), std::move(*pieces));
  }
  return out;
}

Pieces text(std::string_view s) { return {IconPiece{false, std::string(s)}}; }

// The attributes written on the svg element, by name.
std::map<std::string, Pieces> svg_attributes(const Directive& d) {
  std::map<std::string, Pieces> out = {
      {"width", text("24")},
      {"height", text("24")},
      {"fill", text("none")},
      {"stroke", text("currentColor")},
      {"stroke-width", text("2")},
      {"stroke-linecap", text("round")},
      {"stroke-linejoin", text("round")},
      {"focusable", text("false")},
  };
  for (const auto& [name, value] : d.attrs) {
    // Given attributes replace the defaults, while size and class are handled below. focusable is
    // not in the allow-list, so it always stays "false".
    if (name != "size" && name != "class") out[name] = value;
  }
  if (auto size = d.attrs.find("size"); size != d.attrs.end()) {
    // size fills only the dimensions that were not given: size="20" width="30" gives width 30 and
    // height 20.
    if (!d.attrs.contains("width")) out["width"] = size->second;
    if (!d.attrs.contains("height")) out["height"] = size->second;
  }
  // A labelled icon gets role "img" unless a role is given. An unlabelled one gets aria-hidden
  // "true" unless aria-hidden is given.
  if (d.attrs.contains("aria-label") || d.attrs.contains("aria-labelledby")) {
    if (!d.attrs.contains("role")) out["role"] = text("img");
  } else if (!d.attrs.contains("aria-hidden")) {
    out["aria-hidden"] = text("true");
  }
  Pieces cls = text("lucide lucide-" + d.name + " ");
  if (auto given = d.attrs.find("class"); given != d.attrs.end()) add_pieces(cls, given->second);
  // The trailing space after the built-in class is trimmed only when the last piece is literal. No
  // class gives "lucide lucide-x", class="big" gives "lucide lucide-x big", and after an
  // expression the space stays.
  if (!cls.back().expression) {
    std::string& last = cls.back().text;
    // For all-white-space text, find_last_not_of gives npos, and npos + 1 wraps to 0, so
    // everything is erased. class="{c} " leaves an empty last piece, which is then popped.
    last.erase(last.find_last_not_of(" \t\r\n\f\v") + 1);
    if (last.empty()) cls.pop_back();
  }
  out["class"] = std::move(cls);
  return out;
}

// Attribute values arrive from parse_value already escaped. The body is inserted exactly as given,
// so callers pass a sanitised body.
Pieces markup(const Directive& d, std::string_view body) {
  Pieces out;
  add_literal(out, fmt::format("<svg xmlns=\"{}\" viewBox=\"0 0 24 24\"", kSvgNamespace));
  for (const auto& [name, value] : svg_attributes(d)) {
    add_literal(out, " " + name + "=\"");
    add_pieces(out, value);
    add_literal(out, "\"");
  }
  add_literal(out, ">");
  add_literal(out, body);
  add_literal(out, "</svg>");
  return out;
}

}  // namespace

Result<tmpl::IconResult> compile_icon(std::string_view directive, const BodyLookup& body) {
  auto d = parse(directive);
  if (!d) return fail(d.error());
  // The lookup runs only after the directive has parsed, so a syntax error is reported in
  // preference to a missing icon.
  auto b = body(d->name);
  if (!b) {
    // A missing icon is returned as IconMissing, carrying the name and the error, rather than as a
    // failure.
    if (as_missing(b.error()) != nullptr)
      return tmpl::IconResult{tmpl::IconMissing{d->name, b.error()}};
    return fail(b.error());
  }
  return tmpl::IconResult{markup(*d, *b)};
}

Result<std::string> compile_icon_markup(std::string_view directive, std::string_view svg) {
  if (!directive.starts_with("{icon ") || !directive.ends_with("}"))
    return fail(tmpl::kind_error(tmpl::ErrorKind::kSyntax, "expected an icon directive"));
  std::string_view inner = directive.substr(1, directive.size() - 2);
  // Checked before parse, so "{icon }" gives "missing icon name" instead of the kebab-case error.
  if (skip_blank(inner.substr(4)).empty()) return fail("missing icon name");
  auto d = parse(inner);
  if (!d) return fail(d.error());
  for (const auto& [name, value] : d->attrs) {
    for (const IconPiece& p : value) {
      // Nothing fills expressions in this markup, so any expression piece is refused.
      if (p.expression) return fail("bundled icon attributes must be literal");
    }
  }
  auto body = sanitize_icon(svg);
  if (!body) return fail(body.error());
  std::string out;
  // Every piece is literal by now, so concatenating their texts gives the final markup.
  for (const IconPiece& p : markup(*d, *body)) out += p.text;
  return out;
}

}  // namespace plim::icons
