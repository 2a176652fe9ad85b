// Escapers: the functions that make a printed value safe where it lands.
//
// A print node gets one Escaper at build time: a short pipeline of steps chosen from the
// HTML context of the node (html_context.h). The first step sees the Value (so that trusted
// HTML, trusted URLs and JSON types can be told apart); later steps see text. A value that a
// filter refuses is replaced by kUnsafe ("ZgotmplZ"; "#ZgotmplZ" for URLs), which is inert
// wherever it lands.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tmpl/value.h"

namespace plim::tmpl {

inline constexpr std::string_view kUnsafe = "ZgotmplZ";
inline constexpr std::string_view kUnsafeURL = "#ZgotmplZ";

enum class Step : uint8_t {
  Raw,                // plain-text mode: the text as it is
  Elide,              // inside a comment: nothing is written
  HtmlText,           // HTML text: escaped, except trusted HTML which is written as it is
  Html,               // RCDATA and quoted attribute values: & < > " ' escaped
  HtmlUnquoted,       // unquoted attribute value: also white space, = ` and the like
  HtmlUnquotedStart,  // as HtmlUnquoted; an empty value becomes "" so the attribute stays empty
  AttrName,           // a whole attribute name: plain names only, else kUnsafe
  UrlFilter,          // a URL's start: only http, https, mailto or no scheme, else "#ZgotmplZ"
  UrlNormalize,       // percent-encodes what may not appear in a URL, keeps reserved characters
  UrlEscape,          // percent-encodes everything but unreserved characters (query parts)
  Srcset,             // a srcset value: each candidate's URL filtered and normalised
  JsValue,            // a JavaScript expression: the value as a JS literal
  JsString,           // inside a JS string literal
  JsRegexp,           // inside a JS regular-expression literal
  CssValue,           // a CSS value: only simple tokens, else kUnsafe
  CssString,          // inside a CSS string or url(): CSS hex escapes
};

struct Escaper {
  std::array<Step, 6> steps{};
  uint8_t size = 0;

  void push(Step s) { steps[size++] = s; }
  bool operator==(const Escaper&) const = default;
};

// Appends the escaped value to out; scratch is reused working space.
void apply(const Escaper& esc, const Value& v, std::string& out, std::string& scratch);

// The individual steps, appending to out (Step::Html is html::escape_to, with NUL written
// as U+FFFD).
void html_unquoted_escape(std::string_view s, std::string& out);
bool url_scheme_allowed(std::string_view url);
void url_normalize(std::string_view s, std::string& out, bool encode_comma = false);
void url_escape(std::string_view s, std::string& out);
void srcset_escape(std::string_view s, std::string& out);
void js_value(const Value& v, std::string& out);
void js_string_escape(std::string_view s, std::string& out);
void js_regexp_escape(std::string_view s, std::string& out);
bool css_value_allowed(std::string_view s);
void css_escape(std::string_view s, std::string& out);
bool attr_name_allowed(std::string_view s);

}  // namespace plim::tmpl
