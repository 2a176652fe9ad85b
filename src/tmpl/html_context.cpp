#include "tmpl/html_context.h"

#include "base/text.h"
#include "tmpl/context_inner.h"

namespace plim::tmpl {

namespace {

bool html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Characters that continue a tag or attribute name.
bool name_char(char c) { return !html_space(c) && c != '/' && c != '>' && c != '='; }

Element element_of(std::string_view name) {
  std::string n = to_lower_ascii(name);
  if (n == "script") return Element::Script;
  if (n == "style") return Element::Style;
  if (n == "textarea") return Element::Textarea;
  if (n == "title") return Element::Title;
  return Element::None;
}

std::string_view element_name(Element e) {
  switch (e) {
    case Element::Script:
      return "script";
    case Element::Style:
      return "style";
    case Element::Textarea:
      return "textarea";
    case Element::Title:
      return "title";
    case Element::None:
      break;
  }
  return "";
}

// Position of "</name" (any case) followed by white space, "/" or ">" or the end, or npos.
size_t find_end_tag(std::string_view s, std::string_view name) {
  for (size_t i = s.find("</"); i != std::string_view::npos; i = s.find("</", i + 1)) {
    if (s.size() - i - 2 < name.size()) return std::string_view::npos;
    if (to_lower_ascii(s.substr(i + 2, name.size())) != name) continue;
    size_t k = i + 2 + name.size();
    if (k == s.size() || html_space(s[k]) || s[k] == '/' || s[k] == '>') return i;
  }
  return std::string_view::npos;
}

Context tag_end(Context c) {
  Element e = c.element;
  c = Context{};
  c.element = e;
  switch (e) {
    case Element::Script:
      c.state = State::Script;
      break;
    case Element::Style:
      c.state = State::Style;
      break;
    case Element::Textarea:
    case Element::Title:
      c.state = State::RCDATA;
      break;
    case Element::None:
      c.state = State::Text;
      break;
  }
  return c;
}

Status advance_inner(Context& c, std::string_view raw) {
  if (c.attr == AttrType::Plain || c.attr == AttrType::Srcset || c.attr == AttrType::HTML ||
      raw.empty())
    return {};
  std::string decoded;
  std::string_view s = raw;
  if (raw.find('&') != std::string_view::npos) {
    decoded = detail::decode_references(raw);
    s = decoded;
  }
  switch (c.attr) {
    case AttrType::URL:
      return detail::advance_url(c.url, s);
    case AttrType::JS:
      return detail::advance_js(c, s);
    case AttrType::CSS:
      return detail::advance_css(c, s);
    default:
      return {};
  }
}

// One step of the machine: consumes a prefix of s and returns how much.
Result<size_t> step(Context& c, std::string_view s) {
  switch (c.state) {
    case State::Text: {
      size_t lt = s.find('<');
      if (lt == std::string_view::npos) return s.size();
      size_t i = lt + 1;
      if (i == s.size()) {
        c = Context{.state = State::TagName};
        return s.size();
      }
      if (s.substr(lt).starts_with("<!--")) {
        c.state = State::Comment;
        return lt + 4;
      }
      if (s[i] == '!' || s[i] == '?') {
        c.state = State::BogusComment;
        return i + 1;
      }
      bool end_tag = s[i] == '/';
      if (end_tag) ++i;
      if (i == s.size()) {
        c = Context{.state = State::TagName};
        return s.size();
      }
      if (!ascii_alpha(s[i])) return i;  // a "<" that opens nothing is text
      size_t j = i;
      while (j < s.size() && name_char(s[j])) ++j;
      c = Context{.state = j == s.size() ? State::TagName : State::Tag};
      if (!end_tag) c.element = element_of(s.substr(i, j - i));
      return j;
    }
    case State::TagName:
    case State::AttrName:
      if (name_char(s[0])) {
        return fail(c.state == State::TagName
                        ? "a template directive cannot split a tag name"
                        : "a template directive cannot split an attribute name");
      }
      c.state = c.state == State::TagName ? State::Tag : State::AfterName;
      return 0;
    case State::Tag: {
      size_t i = 0;
      while (i < s.size() && (html_space(s[i]) || s[i] == '/')) ++i;
      if (i == s.size()) return i;
      if (s[i] == '>') {
        c = tag_end(c);
        return i + 1;
      }
      size_t j = i + 1;  // a name may begin with "="
      while (j < s.size() && name_char(s[j])) ++j;
      c.attr = attr_type(s.substr(i, j - i));
      c.state = j == s.size() ? State::AttrName : State::AfterName;
      return j;
    }
    case State::AfterName: {
      size_t i = 0;
      while (i < s.size() && html_space(s[i])) ++i;
      if (i == s.size()) return i;
      if (s[i] == '=') {
        c.state = State::BeforeValue;
        return i + 1;
      }
      c.state = State::Tag;
      c.attr = AttrType::Plain;
      return i;
    }
    case State::BeforeValue: {
      size_t i = 0;
      while (i < s.size() && html_space(s[i])) ++i;
      if (i == s.size()) return i;
      if (s[i] == '>') {
        c = tag_end(c);
        return i + 1;
      }
      if (s[i] == '"' || s[i] == '\'') {
        c = value_start(c, s[i] == '"' ? Delim::Double : Delim::Single);
        return i + 1;
      }
      c = value_start(c, Delim::Space);
      return i;
    }
    case State::AttrValue: {
      size_t end = c.delim == Delim::Double   ? s.find('"')
                   : c.delim == Delim::Single ? s.find('\'')
                                              : s.find_first_of(" \t\n\r\f>");
      size_t stop = end == std::string_view::npos ? s.size() : end;
      if (auto st = advance_inner(c, s.substr(0, stop)); !st) return std::unexpected(st.error());
      if (end == std::string_view::npos) return s.size();
      bool quoted = c.delim != Delim::Space;
      c = Context{.state = State::Tag, .element = c.element};
      return quoted ? end + 1 : end;
    }
    case State::RCDATA:
    case State::Script:
    case State::Style: {
      size_t end = find_end_tag(s, element_name(c.element));
      std::string_view body = s.substr(0, end == std::string_view::npos ? s.size() : end);
      if (c.state == State::Script) {
        if (auto st = detail::advance_js(c, body); !st) return std::unexpected(st.error());
      } else if (c.state == State::Style) {
        if (auto st = detail::advance_css(c, body); !st) return std::unexpected(st.error());
      }
      if (end == std::string_view::npos) return s.size();
      size_t consumed = end + 2 + element_name(c.element).size();
      c = Context{.state = State::Tag};
      return consumed;
    }
    case State::Comment: {
      size_t end = s.find("-->");
      if (end == std::string_view::npos) return s.size();
      c = Context{};
      return end + 3;
    }
    case State::BogusComment: {
      size_t end = s.find('>');
      if (end == std::string_view::npos) return s.size();
      c = Context{};
      return end + 1;
    }
  }
  return s.size();
}

}  // namespace

Context value_start(Context c, Delim d) {
  c.state = State::AttrValue;
  c.delim = d;
  c.js = Js::Expr;
  c.slash = JsSlash::Regexp;
  c.css = Css::Normal;
  c.url = UrlPart::Start;
  return c;
}

AttrType attr_type(std::string_view raw) {
  std::string name = to_lower_ascii(raw);
  std::string_view n = name;
  if (n.starts_with("data-")) n.remove_prefix(5);
  if (size_t colon = n.find(':'); colon != std::string_view::npos) {
    if (n.substr(0, colon) == "xmlns") return AttrType::URL;
    n.remove_prefix(colon + 1);
  }
  if (n.starts_with("on")) return AttrType::JS;
  if (n == "style") return AttrType::CSS;
  if (n == "srcset" || n == "imagesrcset") return AttrType::Srcset;
  if (n == "srcdoc") return AttrType::HTML;
  static constexpr std::string_view kUrl[] = {
      "action",     "archive", "background", "cite",     "classid",  "codebase", "data",
      "formaction", "href",    "icon",       "longdesc", "manifest", "poster",   "profile",
      "src",        "usemap",  "xmlns",      "ping",     "dynsrc",   "lowsrc"};
  for (auto u : kUrl) {
    if (n == u) return AttrType::URL;
  }
  if (n.find("src") != std::string_view::npos || n.find("uri") != std::string_view::npos ||
      n.find("url") != std::string_view::npos) {
    return AttrType::URL;
  }
  return AttrType::Plain;
}

Result<Context> advance_text(Context c, std::string_view text, size_t* where) {
  size_t done = 0;
  while (done < text.size()) {
    auto n = step(c, text.substr(done));
    if (!n) {
      if (where != nullptr) *where = done;
      return std::unexpected(n.error());
    }
    done += *n;
  }
  return c;
}

}  // namespace plim::tmpl
