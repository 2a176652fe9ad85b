// Choosing a print node's escaper from its context, and the context after it.
#include "tmpl/html_context.h"

namespace plim::tmpl {

namespace {

// Escapes a value at the given URL part. At the start the scheme filter runs before the path
// escaper, in the path only the path escaper runs, and in the query or fragment the value is fully
// URL-escaped. Unknown, which join gives when branches leave different parts, fails instead of
// guessing.
Status url_steps(UrlPart part, Escaper& e, Step in_path) {
  switch (part) {
    case UrlPart::Start:
    case UrlPart::StartAfterValue:
      e.push(Step::UrlFilter);
      e.push(in_path);
      return {};
    case UrlPart::PreQuery:
      e.push(in_path);
      return {};
    case UrlPart::QueryOrFrag:
      e.push(Step::UrlEscape);
      return {};
    case UrlPart::Unknown:
      break;
  }
  return fail("ambiguous URL context: a value here may land in a URL's path or its query");
}

Status js_steps(const Context& c, Escaper& e) {
  switch (c.js) {
    case Js::Expr:
      e.push(Step::JsValue);
      return {};
    case Js::DqStr:
    case Js::SqStr:
      e.push(Step::JsString);
      return {};
    case Js::Regexp:
    case Js::RegexpClass:
      e.push(Step::JsRegexp);
      return {};
    case Js::BlockComment:
    case Js::LineComment:
      e.push(Step::Elide);
      return {};
    case Js::Template:
      break;
  }
  return fail("a value cannot be inserted into a JavaScript template literal");
}

// CSS strings and url() forms both go through url_steps with the context's URL part, so a string
// at its start is scheme-filtered before CssString. Text in a block comment is dropped.
Status css_steps(const Context& c, Escaper& e) {
  switch (c.css) {
    case Css::Normal:
      e.push(Step::CssValue);
      return {};
    case Css::DqStr:
    case Css::SqStr:
      return url_steps(c.url, e, Step::CssString);
    case Css::Url:
    case Css::DqUrl:
    case Css::SqUrl:
      return url_steps(c.url, e, Step::UrlNormalize);
    case Css::BlockComment:
      e.push(Step::Elide);
      return {};
  }
  return {};
}

// A value in an HTML-document attribute (srcdoc) lands in a document of its own: escaped for
// where it stands in that document, then for the attribute.
Status document_steps(const Context& c, Escaper& e) {
  // The nested document is unpacked and its own escaper's steps are pushed first; escaper_for then
  // adds the outer attribute's HTML step after them. An HTML-document attribute inside the nested
  // document is refused, so nesting stops at one level.
  Context doc = unpack(c.doc);
  if ((doc.state == State::AttrValue || doc.state == State::BeforeValue) &&
      doc.attr == AttrType::HTML) {
    return fail("a value cannot be inserted into a document nested in a srcdoc document");
  }
  auto inner = escaper_for(doc);
  if (!inner) return std::unexpected(inner.error());
  for (uint8_t i = 0; i < inner->size; ++i) e.push(inner->steps[i]);
  return {};
}

Status forbidden(const Context& c) {
  if (c.element == Element::MetaRefresh) {
    return fail("a value cannot be inserted into the content of a refresh meta element");
  }
  return fail("a value cannot be inserted into an SVG animation's target or values");
}

// Plain attributes push nothing here, which leaves only the HTML attribute step that escaper_for
// adds.
Status inner_steps(const Context& c, Escaper& e) {
  switch (c.attr) {
    case AttrType::Plain:
      return {};
    case AttrType::URL:
      return url_steps(c.url, e, Step::UrlNormalize);
    case AttrType::Srcset:
      e.push(Step::Srcset);
      return {};
    case AttrType::HTML:
      return document_steps(c, e);
    case AttrType::Forbidden:
      return forbidden(c);
    case AttrType::JS:
      return js_steps(c, e);
    case AttrType::CSS:
      return css_steps(c, e);
  }
  return {};
}

}  // namespace

// Each state maps to a list of steps or to an error. Script and Style reuse inner_steps by posing
// as JS and CSS attributes, with no HTML step after them.
Result<Escaper> escaper_for(const Context& c) {
  Escaper e;
  switch (c.state) {
    case State::Text:
      e.push(Step::HtmlText);
      return e;
    case State::RCDATA:
      e.push(Step::Html);
      return e;
    case State::Comment:
    case State::BogusComment:
      e.push(Step::Elide);
      return e;
    case State::TagName:
      return fail("a value cannot be inserted into a tag name");
    case State::AttrName:
      return fail("a value cannot be inserted into an attribute name");
    case State::Tag:
    case State::AfterName:
      // A value printed inside a tag stands as an attribute name of its own.
      e.push(Step::AttrName);
      return e;
    case State::Script: {
      Context js = c;
      js.attr = AttrType::JS;
      if (auto st = inner_steps(js, e); !st) return std::unexpected(st.error());
      return e;
    }
    case State::Style: {
      Context css = c;
      css.attr = AttrType::CSS;
      if (auto st = inner_steps(css, e); !st) return std::unexpected(st.error());
      return e;
    }
    case State::BeforeValue:
    case State::AttrValue: {
      // Before a value, the print starts an unquoted value, as after_print also assumes.
      Context v = c.state == State::BeforeValue ? value_start(c, Delim::Space) : c;
      if (auto st = inner_steps(v, e); !st) return std::unexpected(st.error());
      // Elided values print nothing, so no HTML step follows an Elide.
      if (e.size > 0 && e.steps[e.size - 1] == Step::Elide) return e;
      if (c.state == State::BeforeValue) {
        e.push(Step::HtmlUnquotedStart);
      } else {
        e.push(c.delim == Delim::Space ? Step::HtmlUnquoted : Step::Html);
      }
      return e;
    }
  }
  return e;
}

// Moves the context past a printed value in the same way escaper_for reads it. Inside a tag the
// value is an attribute name and leaves AfterName; before a value it becomes an unquoted value.
Context after_print(Context c) {
  switch (c.state) {
    case State::Tag:
    case State::AfterName:
      c.state = State::AfterName;
      c.attr = AttrType::Plain;
      return c;
    case State::BeforeValue:
      c = value_start(c, Delim::Space);
      break;
    default:
      break;
  }
  if (c.element == Element::Meta && (c.state == State::AttrValue || c.state == State::AfterName)) {
    c.element = Element::MetaPrinted;
  }
  // Inside an HTML-document attribute the print happened in the nested document, so only that
  // document advances.
  if (c.state == State::AttrValue && c.attr == AttrType::HTML) {
    c.doc = pack(after_print(unpack(c.doc)));
    return c;
  }
  bool js = c.state == State::Script || (c.state == State::AttrValue && c.attr == AttrType::JS);
  bool css = c.state == State::Style || (c.state == State::AttrValue && c.attr == AttrType::CSS);
  bool url = c.state == State::AttrValue && c.attr == AttrType::URL;
  // A slash after a value in a JavaScript expression divides rather than starting a regular
  // expression.
  if (js && c.js == Js::Expr) c.slash = JsSlash::DivOp;
  // StartAfterValue records that a value was printed at a URL's start; join still merges it with
  // Start.
  if ((url || (css && c.css != Css::Normal && c.css != Css::BlockComment)) &&
      c.url == UrlPart::Start) {
    c.url = UrlPart::StartAfterValue;
  }
  return c;
}

// Names a context for error messages. kAttr and kDelim are indexed by the enums' values, so their
// order must follow AttrType and Delim.
std::string describe(const Context& c) {
  static constexpr const char* kAttr[] = {"",        "URL ",           "event handler ", "style ",
                                          "srcset ", "HTML document ", "unsafe "};
  static constexpr const char* kDelim[] = {"", "double-quoted ", "single-quoted ", "unquoted "};
  switch (c.state) {
    case State::Text:
      return "HTML text";
    case State::TagName:
      return "a tag name";
    case State::Tag:
      return "a tag";
    case State::AttrName:
      return "an attribute name";
    case State::AfterName:
      return "a tag after an attribute name";
    case State::BeforeValue:
      return "a tag before an attribute value";
    case State::AttrValue:
      return std::string(kDelim[static_cast<int>(c.delim)]) + kAttr[static_cast<int>(c.attr)] +
             "attribute value";
    case State::RCDATA:
      return "title or textarea text";
    case State::Script:
      return "a script element";
    case State::Style:
      return "a style element";
    case State::Comment:
    case State::BogusComment:
      return "an HTML comment";
  }
  return "HTML";
}

}  // namespace plim::tmpl
