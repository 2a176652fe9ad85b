#include "snips/sanitize.h"

#include <re2/re2.h>

#include <array>
#include <cctype>
#include <optional>
#include <span>
#include <vector>

#include "base/text.h"
#include "html/escape.h"
#include "html/parse.h"
#include "html/tokenizer.h"
#include "snips/sanitize_impl.h"
#include "snips/store.h"

namespace plim::snips {
namespace {

template <size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& set) {
  for (std::string_view s : set) {
    if (s == name) return true;
  }
  return false;
}

constexpr std::array<std::string_view, 13> kDropped = {
    "svg",    "form",   "math",   "embed",  "input",    "style",   "object",
    "script", "button", "select", "iframe", "template", "textarea"};
constexpr std::array<std::string_view, 28> kKept = {
    "a",   "b",   "i",    "p",    "s",    "u",     "br",     "em",        "hr",  "h1",
    "h2",  "h3",  "h4",   "h5",   "h6",   "li",    "ol",     "ul",        "del", "pre",
    "sub", "sup", "code", "mark", "span", "small", "strong", "blockquote"};
constexpr std::array<std::string_view, 10> kStyled = {"p",  "h1", "h2", "h3",         "h4",
                                                      "h5", "h6", "li", "blockquote", "pre"};
constexpr std::array<std::string_view, 14> kInline = {
    "br", "strong", "b", "em", "i", "u", "s", "del", "mark", "small", "sub", "sup", "code", "a"};
constexpr std::array<std::string_view, 12> kBlock = {"p",  "div", "h1", "h2", "h3", "h4",
                                                     "h5", "h6",  "ul", "ol", "li", "blockquote"};

bool styled(std::string_view name) { return one_of(name, kStyled); }

void write_attr(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  html::escape_to(out, value);
  out += '"';
}

}  // namespace

namespace detail {

bool kept(std::string_view name) { return one_of(name, kKept); }

void open_tag(std::string& out, std::string_view name, std::span<const AttrView> attrs) {
  static const RE2 kAlign("(?i)^\\s*text-align\\s*:\\s*(left|center|right)\\s*;?\\s*$");
  out += '<';
  out += name;
  const AttrView* cls = nullptr;
  const AttrView* style = nullptr;
  for (const auto& a : attrs) {
    if (a.name == "class" && cls == nullptr) cls = &a;
    if (a.name == "style" && style == nullptr) style = &a;
  }
  if (cls != nullptr) write_attr(out, "class", cls->value);
  std::string align;
  if (style != nullptr && styled(name) && RE2::FullMatch(style->value, kAlign, &align)) {
    out += " style=\"text-align: " + to_lower_ascii(align) + ";\"";
  }
  if (name == "a") {
    for (const auto& a : attrs) {
      if (a.name == "title") {
        write_attr(out, "title", a.value);
      } else if (a.name == "href" && safeLink(a.value)) {
        write_attr(out, "href", a.value);
      } else if (a.name == "target" && a.value == "_blank") {
        out += " target=\"_blank\" rel=\"noopener noreferrer\"";
      }
    }
  }
  out += '>';
}

}  // namespace detail

namespace {

using detail::kept;

// The start tag the sanitiser writes for an element of the tree.
void write_start_tag(std::string& out, const html::Node& n,
                     std::vector<detail::AttrView>& scratch) {
  scratch.clear();
  for (const auto& a : n.attributes) {
    if (a.ns == html::AttributeNamespace::none) scratch.push_back({a.name, a.value});
  }
  detail::open_tag(out, n.name, scratch);
}

bool valid_percent_escapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      return false;
    }
    i += 2;
  }
  return true;
}

// A URL parse in the usual rules: no control characters, a well-formed scheme when there is
// a colon before any "/", "?" or "#", valid percent escapes in the path and fragment, and
// a numeric port in an authority.
bool parses_as_url(std::string_view s, std::string& scheme) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  size_t i = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (std::isalpha(static_cast<unsigned char>(c))) continue;
    if (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
      continue;
    break;
  }
  std::string_view rest = s;
  if (i < s.size() && s[i] == ':') {
    if (i == 0) return false;
    scheme = to_lower_ascii(s.substr(0, i));
    rest = s.substr(i + 1);
  } else if (i == 0 && !s.empty() && s[0] == ':') {
    return false;
  }
  std::string_view fragment;
  if (size_t h = rest.find('#'); h != std::string_view::npos) {
    fragment = rest.substr(h + 1);
    rest = rest.substr(0, h);
  }
  if (!valid_percent_escapes(fragment)) return false;
  if (size_t q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
  if (scheme.empty()) {
    size_t colon = rest.find(':');
    size_t slash = rest.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash))
      return false;
  }
  if (has_prefix(rest, "//")) {
    std::string_view authority =
        rest.substr(2, rest.find('/', 2) == std::string_view::npos ? std::string_view::npos
                                                                   : rest.find('/', 2) - 2);
    rest = rest.substr(2 + authority.size());
    if (size_t at = authority.rfind('@'); at != std::string_view::npos)
      authority = authority.substr(at + 1);
    size_t colon = authority.rfind(':');
    size_t bracket = authority.find(']');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
      for (char c : authority.substr(colon + 1)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      }
    }
  }
  return valid_percent_escapes(rest);
}

}  // namespace

bool safeLink(std::string_view href) {
  if (href.find_first_of(std::string_view("\\\0\r\n\t", 5)) != std::string_view::npos) return false;
  if (has_prefix(trim_space(href), "//")) return false;
  std::string scheme;
  if (!parses_as_url(href, scheme)) return false;
  return scheme.empty() || scheme == "http" || scheme == "https" || scheme == "mailto" ||
         scheme == "tel";
}

namespace {

// The tree builder checks each attribute of a tag against the ones before it, which is
// quadratic in the attributes of one element. A tag with more distinct attributes than
// content ever has is therefore cut down, before parsing, to the attributes that the
// sanitiser writes or that tree construction reads; every other one would be dropped anyway.
constexpr size_t kMaxParsedAttributes = 32;
constexpr std::array<std::string_view, 10> kReadAttributes = {
    "class", "style", "title", "href", "target", "type", "color", "face", "size", "encoding"};

// The input with such tags cut down, or nothing when it has none.
std::optional<std::string> trim_attributes(std::string_view input) {
  // Without raw-text states, markup inside raw-text elements is cut too; that text is either
  // dropped with its element or written back escaped, and it stays safe either way.
  html::Tokenizer tok(input, {.raw_text_elements = false});
  std::optional<std::string> out;
  size_t copied = 0;
  for (html::Token t = tok.next(); t.kind != html::TokenKind::end_of_input; t = tok.next()) {
    bool start =
        t.kind == html::TokenKind::start_tag || t.kind == html::TokenKind::self_closing_tag;
    if (!start || t.attributes.size() <= kMaxParsedAttributes) continue;
    if (!out) out.emplace().reserve(input.size());
    out->append(input.substr(copied, t.offset - copied));
    *out += '<';
    *out += t.name;
    for (const html::Attribute& a : t.attributes) {
      if (one_of(a.name, kReadAttributes)) write_attr(*out, a.name, a.value);
    }
    *out += t.kind == html::TokenKind::self_closing_tag ? "/>" : ">";
    copied = t.end();
  }
  if (out) out->append(input.substr(copied));
  return out;
}

}  // namespace

Result<std::string> detail::sanitize_pass(std::string_view html) {
  if (auto out = ordered_pass(html)) return std::move(*out);
  return tree_pass(html);
}

Result<std::string> detail::tree_pass(std::string_view raw_input) {
  std::optional<std::string> trimmed = trim_attributes(raw_input);
  std::string_view input = trimmed ? std::string_view(*trimmed) : raw_input;
  auto tree = html::parse_fragment(input, "div");
  if (!tree) return fail(tree.error());
  const html::Tree& t = *tree;
  std::string out;
  out.reserve(input.size());
  std::vector<detail::AttrView> attrs;
  html::walk(
      t, t.root(),
      [&](html::NodeId id) {
        const html::Node& n = t[id];
        if (id == t.root()) return true;
        if (n.kind == html::NodeKind::text) {
          html::escape_to(out, n.data);
          return false;
        }
        if (n.kind != html::NodeKind::element) return false;
        if (one_of(n.name, kDropped)) return false;
        if (n.ns == html::Namespace::html && kept(n.name)) {
          write_start_tag(out, n, attrs);
          // The parser drops a line feed right after <pre>; writing one more keeps a
          // leading line feed of the content when the output is parsed again.
          html::NodeId first = n.first_child;
          if (n.name == "pre" && first != html::kNoNode && t[first].kind == html::NodeKind::text &&
              !t[first].data.empty() && t[first].data.front() == '\n') {
            out += '\n';
          }
        }
        return true;
      },
      [&](html::NodeId id) {
        const html::Node& n = t[id];
        if (id == t.root() || n.kind != html::NodeKind::element || one_of(n.name, kDropped)) return;
        if (n.ns == html::Namespace::html && kept(n.name) && n.name != "br" && n.name != "hr") {
          out += "</";
          out += n.name;
          out += '>';
        }
      });
  return out;
}

Result<std::string> Sanitize(std::string_view input) {
  if (input.size() > kMaxRichBytes) return fail("snip content exceeds 1 MiB");
  // Stored content has been sanitised before: when the text is already in the form a pass
  // writes, a pass would give it back unchanged, and tree construction is skipped.
  if (detail::is_sanitized(input)) return std::string(input);
  // Markup that the parser builds but cannot read back the same way (a carriage return, a
  // leading line feed in pre, a link inside a link left by table repair) changes when it
  // is parsed again. Passes repeat until the text is stable, so that sanitising stored
  // content again never changes it; each pass alone is safe.
  auto out = detail::sanitize_pass(input);
  for (int pass = 0; out && pass < 4; ++pass) {
    if (detail::is_sanitized(*out)) break;
    auto again = detail::sanitize_pass(*out);
    if (!again || *again == *out) break;
    out = std::move(again);
  }
  return out;
}

Result<std::string> CleanField(std::string_view value, bool rich) {
  if (value.size() > kMaxFieldBytes) return fail("multisnip field exceeds 64 KiB");
  auto clean = Sanitize(value);
  if (!clean || rich) return clean;
  if (!inline_only(*clean)) return fail("this multisnip field accepts inline formatting only");
  return clean;
}

bool inline_only(std::string_view html) {
  html::Tokenizer tok(html);
  for (html::Token t = tok.next(); t.kind != html::TokenKind::end_of_input; t = tok.next()) {
    if (t.kind == html::TokenKind::text) continue;
    if (t.is_tag() && one_of(t.name, kInline)) continue;
    return false;
  }
  return true;
}

bool has_block_content(std::string_view html) {
  html::Tokenizer tok(html);
  for (html::Token t = tok.next(); t.kind != html::TokenKind::end_of_input; t = tok.next()) {
    if ((t.kind == html::TokenKind::start_tag || t.kind == html::TokenKind::self_closing_tag) &&
        one_of(t.name, kBlock)) {
      return true;
    }
  }
  return false;
}

}  // namespace plim::snips
