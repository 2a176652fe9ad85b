// The HTML escaping context: where in an HTML document a point of template output lies.
//
// The build-time escaper walks the literal HTML of a template with advance_text() to learn the
// context of every print node, and picks the node's Escaper with escaper_for(). The model
// follows the contextual auto-escaping design: HTML text, RCDATA (title, textarea), raw
// text (script, style), comments, tags, attribute names and values; a value by its quote
// kind (double, single, unquoted) and its attribute's type (plain, URL, event handler,
// style, srcset); inside JavaScript and CSS, the string, comment, regexp and url() states;
// inside URLs, whether a value lands at the start (scheme filtered), in the path or in the
// query. Literal attribute values are character-reference decoded before they are read as
// JavaScript, CSS or URL, as a browser does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "tmpl/escape.h"

namespace plim::tmpl {

enum class State : uint8_t {
  Text,          // HTML text
  TagName,       // a tag name reached the end of a literal and may go on
  Tag,           // inside a tag, between attributes
  AttrName,      // an attribute name reached the end of a literal and may go on
  AfterName,     // after an attribute name, before "=" or the next attribute
  BeforeValue,   // after "=", before the value
  AttrValue,     // inside an attribute value
  RCDATA,        // title or textarea content
  Script,        // script element content
  Style,         // style element content
  Comment,       // <!-- ... -->
  BogusComment,  // <! ... > and <? ... >
};
// The element whose tag or content a context is in, where it changes how text or attributes
// read: raw text and RCDATA elements, and tags whose attribute values can run script or load
// an address in ways their names do not show (a refresh meta element's content, a plugin
// parameter's value, the values an SVG animation sets). A meta element's http-equiv is read
// from the literal text after its name; an http-equiv written after a printed value is
// refused, as that value could be a refresh's content.
enum class Element : uint8_t {
  None,
  Script,
  Style,
  Textarea,
  Title,
  Meta,         // a meta element whose literal text does not declare a refresh
  MetaPrinted,  // such a meta element after a value was printed into one of its attributes
  MetaRefresh,
  Param,
  SvgAnimation
};
enum class Delim : uint8_t { None, Double, Single, Space };
// Forbidden: an attribute whose value no escaper can make safe (a refresh meta element's
// content, an SVG animation's target or values); printing a value there is refused.
enum class AttrType : uint8_t { Plain, URL, JS, CSS, Srcset, HTML, Forbidden };
enum class Js : uint8_t {
  Expr,
  DqStr,
  SqStr,
  Template,
  Regexp,
  RegexpClass,
  BlockComment,
  LineComment
};
enum class JsSlash : uint8_t { Regexp, DivOp, Unknown };  // what a "/" would start
enum class Css : uint8_t { Normal, DqStr, SqStr, Url, DqUrl, SqUrl, BlockComment };
enum class UrlPart : uint8_t { Start, StartAfterValue, PreQuery, QueryOrFrag, Unknown };

// A context without its nested document, packed: one byte per field in declaration order.
using PackedContext = std::array<uint8_t, 8>;

struct Context {
  State state = State::Text;
  Element element = Element::None;  // the element whose tag or content this is
  Delim delim = Delim::None;
  AttrType attr = AttrType::Plain;
  Js js = Js::Expr;
  JsSlash slash = JsSlash::Regexp;
  Css css = Css::Normal;
  UrlPart url = UrlPart::Start;
  // Inside an HTML-document attribute value (srcdoc): where the nested document stands, as
  // read from the value's decoded text. All zero is the start of a document. A document nested
  // in the nested one is not tracked, and values are refused there.
  PackedContext doc{};

  bool operator==(const Context&) const = default;
};

PackedContext pack(const Context& c);
Context unpack(const PackedContext& p);

// The type of an attribute by its name (any case): "on*" event handlers are JS, "style" is
// CSS, "srcset" is a srcset, "srcdoc" is a document (HTML), known URL attributes and names
// containing "src", "uri" or "url" are URLs; "data-" and namespace prefixes are ignored.
AttrType attr_type(std::string_view name);
// The type of an attribute on the given element: as attr_type(), except that a refresh meta
// element's "content" and an SVG animation's "attributename", "values", "from", "to" and "by"
// are Forbidden, and a plugin parameter's "value" is a URL.
AttrType attr_type(Element element, std::string_view name);

// The context at the start of an attribute value with the given quoting (its attribute type
// and element kept).
Context value_start(Context c, Delim d);

// The context after the literal text; an error when the text splits a tag or attribute name
// that a directive interrupted, or leaves the JavaScript "/" ambiguous. On error, *where (if
// given) is set to the offset in text where the failing construct starts.
Result<Context> advance_text(Context c, std::string_view text, size_t* where = nullptr);

// The escaper for a value printed in c, and the context after it; an error when no escaper
// can make a value safe there (a tag name, an attribute name being written, a JavaScript
// template literal, an ambiguous URL).
Result<Escaper> escaper_for(const Context& c);
Context after_print(Context c);

// The context where two paths of a template meet (the branches of a conditional, a loop
// body and its start), or nothing when they are incompatible.
std::optional<Context> join(const Context& a, const Context& b);

// A short description for error messages, for example "double-quoted URL attribute value".
std::string describe(const Context& c);

}  // namespace plim::tmpl
