/*
 * Runs the HTML context machine over a template's literal text. step() consumes a prefix of the
 * text for the current State and updates the Context, and advance_text() repeats it until the text
 * is used up. Attribute values are passed, after character-reference decoding, to the URL,
 * JavaScript, CSS or nested-document trackers, and script and style bodies to the JavaScript or
 * CSS trackers. A tag or attribute name that reaches the end of a literal leaves TagName or
 * AttrName, so the next step can refuse text that continues it. A srcdoc document's state is kept
 * packed in Context::doc.
 */
#include "tmpl/html_context.h"

#include "base/text.h"
#include "tmpl/context_inner.h"

namespace plim::tmpl {

namespace {

bool html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Characters that continue a tag or attribute name.
bool name_char(char c) { return !html_space(c) && c != '/' && c != '>' && c != '='; }

// Whether the rest of a meta tag, `rest` (from after its name), declares http-equiv="refresh".
// Reads up to the tag's end, skipping quoted values.
bool declares_refresh(std::string_view rest) {
  // Scans to the first '>' outside quotes and lowercases that text. For each "http-equiv" it
  // accepts optional spaces, '=', optional spaces, an optional quote and spaces, then "refresh".
  // So ` http-equiv = "Refresh"` matches, and "http-equiv" with no '=' does not.
  size_t end = 0;
  char quote = 0;
  for (; end < rest.size(); ++end) {
    char ch = rest[end];
    if (quote != 0) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == '>') {
      break;
    }
  }
  std::string tag = to_lower_ascii(rest.substr(0, end));
  for (size_t at = tag.find("http-equiv"); at != std::string::npos;
       at = tag.find("http-equiv", at + 1)) {
    // 10 is the length of "http-equiv".
    size_t i = at + 10;
    while (i < tag.size() && html_space(tag[i])) ++i;
    if (i == tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && html_space(tag[i])) ++i;
    if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) ++i;
    while (i < tag.size() && html_space(tag[i])) ++i;
    if (tag.compare(i, 7, "refresh") == 0) return true;
  }
  return false;
}

// The element of a start tag named `name`; `rest` is the literal text after the name.
Element element_of(std::string_view name, std::string_view rest) {
  // Names are compared in lower case; any name not listed gives Element::None.
  std::string n = to_lower_ascii(name);
  if (n == "script") return Element::Script;
  if (n == "style") return Element::Style;
  if (n == "textarea") return Element::Textarea;
  if (n == "title") return Element::Title;
  if (n == "param") return Element::Param;
  if (n == "meta") return declares_refresh(rest) ? Element::MetaRefresh : Element::Meta;
  if (n == "animate" || n == "set" || n == "animatemotion" || n == "animatetransform" ||
      n == "animatecolor") {
    return Element::SvgAnimation;
  }
  return Element::None;
}

// Only raw-text and RCDATA elements have a name here; it is used to find their end tag.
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
    default:
      break;
  }
  return "";
}

// Position of "</name" (any case) followed by white space, "/" or ">" or the end, or npos.
size_t find_end_tag(std::string_view s, std::string_view name) {
  for (size_t i = s.find("</"); i != std::string_view::npos; i = s.find("</", i + 1)) {
    // If too few bytes are left after "</" to hold the name, no later "</" can match either.
    if (s.size() - i - 2 < name.size()) return std::string_view::npos;
    if (to_lower_ascii(s.substr(i + 2, name.size())) != name) continue;
    size_t k = i + 2 + name.size();
    // The byte after the name must end it, so "</scripts" does not close a script.
    if (k == s.size() || html_space(s[k]) || s[k] == '/' || s[k] == '>') return i;
  }
  return std::string_view::npos;
}

// After '>', a script, style, textarea or title tag enters its content state and keeps its element
// so the end tag can be found. Any other tag returns to plain Text with no element.
Context tag_end(Context c) {
  Element e = c.element;
  // Clears the tag's attribute, quoting and JavaScript, CSS and URL sub-states.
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
    default:
      c = Context{};
      break;
  }
  return c;
}

// Advances the nested document of an HTML-document attribute value over its decoded text.
Status advance_document(Context& c, std::string_view decoded) {
  // The value segment is stepped as document text from the nested document's packed state, and the
  // new state is packed back; an error there fails the outer text.
  Context doc = unpack(c.doc);
  auto next = advance_text(doc, decoded);
  if (!next) return std::unexpected(next.error());
  c.doc = pack(*next);
  return {};
}

// Plain, Srcset and Forbidden values are not tracked, and an empty segment changes nothing.
// Decoding happens only when '&' appears, so "a&amp;b" reaches the tracker as "a&b".
Status advance_inner(Context& c, std::string_view raw) {
  if (c.attr == AttrType::Plain || c.attr == AttrType::Srcset || c.attr == AttrType::Forbidden ||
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
    case AttrType::HTML:
      return advance_document(c, s);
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
      // A '<' ending the literal could begin a tag name that printed text would continue, so the
      // state becomes TagName.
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
      // For "<3" this consumes only the '<', and the machine stays in text.
      if (!ascii_alpha(s[i])) return i;  // a "<" that opens nothing is text
      size_t j = i;
      while (j < s.size() && name_char(s[j])) ++j;
      c = Context{.state = j == s.size() ? State::TagName : State::Tag};
      // End tags keep Element::None, so their attributes read with no element-specific types.
      if (!end_tag) c.element = element_of(s.substr(i, j - i), s.substr(j));
      return j;
    }
    case State::TagName:
    case State::AttrName:
      // s is never empty here, because advance_text only steps while text remains. Returning 0
      // hands the same character to the Tag or AfterName step that follows.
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
      // A name may begin with any character, even '=', so j starts one past i.
      size_t j = i + 1;  // a name may begin with "="
      while (j < s.size() && name_char(s[j])) ++j;
      if (c.element == Element::MetaPrinted && to_lower_ascii(s.substr(i, j - i)) == "http-equiv") {
        return fail("a meta element's http-equiv must come before values printed into it");
      }
      c.attr = attr_type(c.element, s.substr(i, j - i));
      // A name that reaches the end of the literal leaves AttrName, so a printed value cannot
      // extend it.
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
      // A name with no '=' is a valueless attribute; the character at i is left for the Tag step.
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
      // An unquoted value starts at the current character, so nothing is consumed.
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
      // Returns to Tag and keeps the element. A quoted value consumes its closing quote; an
      // unquoted one leaves the space or '>' for the Tag step.
      c = Context{.state = State::Tag, .element = c.element};
      return quoted ? end + 1 : end;
    }
    case State::RCDATA:
    case State::Script:
    case State::Style: {
      size_t end = find_end_tag(s, element_name(c.element));
      std::string_view body = s.substr(0, end == std::string_view::npos ? s.size() : end);
      // RCDATA bodies are not tracked; only script and style bodies carry JavaScript or CSS state.
      if (c.state == State::Script) {
        if (auto st = detail::advance_js(c, body); !st) return std::unexpected(st.error());
      } else if (c.state == State::Style) {
        if (auto st = detail::advance_css(c, body); !st) return std::unexpected(st.error());
      }
      if (end == std::string_view::npos) return s.size();
      // Consumes "</" and the name, leaving the rest of the end tag to the Tag state with no
      // element. For "x</script>", end is 1, 9 bytes are consumed, and ">" remains.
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

// Resets every sub-tracker to the start of a value: JavaScript expects an expression, where "/"
// starts a regexp; CSS is normal; the URL is at its start; the nested document is at its start.
Context value_start(Context c, Delim d) {
  c.state = State::AttrValue;
  c.doc = {};
  c.delim = d;
  c.js = Js::Expr;
  c.slash = JsSlash::Regexp;
  c.css = Css::Normal;
  c.url = UrlPart::Start;
  return c;
}

// Examples: "data-onclick" loses its prefix and is JS, "xlink:href" reads as "href" and is a URL,
// and "xmlns:svg" is a URL.
AttrType attr_type(std::string_view raw) {
  std::string name = to_lower_ascii(raw);
  std::string_view n = name;
  if (n.starts_with("data-")) n.remove_prefix(5);
  if (size_t colon = n.find(':'); colon != std::string_view::npos) {
    if (n.substr(0, colon) == "xmlns") return AttrType::URL;
    n.remove_prefix(colon + 1);
  }
  // Any remaining name starting with "on" is JS, including names such as "one".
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
  // Substring matches catch names like "thumbnail-src" or "dataurl" that the list does not.
  if (n.find("src") != std::string_view::npos || n.find("uri") != std::string_view::npos ||
      n.find("url") != std::string_view::npos) {
    return AttrType::URL;
  }
  return AttrType::Plain;
}

// The element-specific rules are checked first; otherwise the name is typed by attr_type(name).
AttrType attr_type(Element element, std::string_view raw) {
  std::string name = to_lower_ascii(raw);
  switch (element) {
    case Element::MetaRefresh:
      if (name == "content") return AttrType::Forbidden;
      break;
    case Element::Param:
      if (name == "value") return AttrType::URL;
      break;
    case Element::SvgAnimation:
      if (name == "attributename" || name == "values" || name == "from" || name == "to" ||
          name == "by") {
        return AttrType::Forbidden;
      }
      break;
    default:
      break;
  }
  return attr_type(raw);
}

// The byte order must match the indices unpack() reads; doc itself is not part of the packed form.
PackedContext pack(const Context& c) {
  return {static_cast<uint8_t>(c.state), static_cast<uint8_t>(c.element),
          static_cast<uint8_t>(c.delim), static_cast<uint8_t>(c.attr),
          static_cast<uint8_t>(c.js),    static_cast<uint8_t>(c.slash),
          static_cast<uint8_t>(c.css),   static_cast<uint8_t>(c.url)};
}

Context unpack(const PackedContext& p) {
  return Context{.state = static_cast<State>(p[0]),
                 .element = static_cast<Element>(p[1]),
                 .delim = static_cast<Delim>(p[2]),
                 .attr = static_cast<AttrType>(p[3]),
                 .js = static_cast<Js>(p[4]),
                 .slash = static_cast<JsSlash>(p[5]),
                 .css = static_cast<Css>(p[6]),
                 .url = static_cast<UrlPart>(p[7])};
}

// Steps that return 0 (TagName, AttrName, AfterName, BeforeValue, an unquoted value's end) first
// change the state, so the next step consumes input and the loop moves on.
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
