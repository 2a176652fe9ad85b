// The {icon NAME attributes} directive: icon markup with fixed defaults, checked attributes
// and the sanitised drawing.
//
// The directive is `icon`, a literal kebab-case name, then attributes `name="value"` (or
// single quotes; white space around "=" allowed), each preceded by white space. Allowed
// names: class, id, size, width, height, fill, stroke, stroke-width, stroke-linecap,
// stroke-linejoin, color, role, tabindex, aria-*, data-*; so no event handler, style or
// link can be set. A value is literal text (HTML-unescaped, then escaped again, with "["
// written as "&#91;") with optional "{path}" expressions that the template compiler prints
// escaped for the attribute.
//
// The markup is `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"`, the
// attributes in ascending name order, ">", the body and "</svg>". Defaults: width and
// height "24" (or `size`), fill "none", stroke "currentColor", stroke-width "2",
// stroke-linecap and stroke-linejoin "round", focusable "false"; class
// "lucide lucide-NAME" followed by the given class; role "img" when labelled, otherwise
// aria-hidden "true" (either unless given).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "tmpl/compiler.h"

namespace plim::icons {

// The sanitised body of an icon by name, a missing-icon error (name.h) when it is not
// available, or another error that fails the compile.
using BodyLookup = std::function<Result<std::string>(std::string_view name)>;

// Translates one directive; `directive` is the text between the braces ("icon x size=\"20\"").
// A missing icon gives IconMissing with the missing-icon error; any other lookup error, and
// every directive error, fails. Errors (exact texts):
//   "icon requires a literal lowercase kebab-case name"
//   "icon attributes must be separated by whitespace"
//   "icon attributes require quoted values"
//   "icon attribute %q requires a quoted value"        unquoted or empty
//   "unclosed icon attribute %q"
//   "unsupported icon attribute %q"
//   "duplicate icon attribute %q"
//   "unclosed icon attribute expression"               a "{" without "}"
Result<tmpl::IconResult> compile_icon(std::string_view directive, const BodyLookup& body);

// The markup of a whole "{icon ...}" directive drawn from `svg` (sanitised here) instead of
// a site's cache, for icons built into the executable. Besides the errors above:
//   "expected an icon directive"                 not "{icon " ... "}"
//   "missing icon name"
//   "bundled icon attributes must be literal"    an attribute holds a "{path}" expression
Result<std::string> compile_icon_markup(std::string_view directive, std::string_view svg);

}  // namespace plim::icons
