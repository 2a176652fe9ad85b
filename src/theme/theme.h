// Theme stylesheet editing: the owner-editable custom properties of a site's theme.css.
//
// A theme is the text of a stylesheet with exactly one `:root { ... }` block. Its custom
// property declarations whose values pass a strict value check are the editable fields. Two
// families of them, the text sizes ("text") and the spacing ("space"), are fluid scales: each
// size is a `clamp()` expression computed from six settings, which a "Fluid ... Scale"
// comment records next to them.
//
// Everything here works on text only; callers read and write the file. Every function is
// pure: it never changes its input, and on failure the caller keeps the text it had. Every
// rewrite leaves all bytes outside the changed values, the managed font import block and the
// scale comments exactly as they were.
//
// How the theme panel uses this module:
//   reading   fields(text) for the panel's fields (an error means the theme has no editable
//             :root block) and scales(text) for the scale settings and whether they are
//             custom;
//   saving    apply_scales(text, changes, scale edits) gives the new text to write, or an
//             error whose message is the refusal ("unsupported theme value for --x", ...).
// The JSON keys the panel speaks are noted beside each member below.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace plim::theme {

// Largest theme text accepted or produced (128 KiB).
inline constexpr size_t kMaxThemeBytes = 131072;

// Stylesheet address of the web-font service; families and "display=swap" follow as query.
inline constexpr std::string_view kFontService = "https://fonts.googleapis.com/css2";

// The managed web-font import: these two comments and one @import line between them.
inline constexpr std::string_view kFontStartMarker = "/* Plim Google Fonts */";
inline constexpr std::string_view kFontEndMarker = "/* End Plim Google Fonts */";

// One editable declaration of the :root block.
struct Field {
  std::string Name;   // "name": the custom property, "--brand-1"
  std::string Value;  // "value": its current value, trimmed
  std::string Group;  // "group": panel heading, "Brand colors", "Typography", ...
  std::string Kind;   // "kind": "color", "font" or "text", the panel control
  size_t start = 0;   // byte offsets of Value in the stylesheet text, end exclusive
  size_t end = 0;
};

// Settings of one fluid scale (px for viewports and bases).
struct Scale {
  double MinViewport = 0;  // "minViewport": at least 100
  double MaxViewport = 0;  // "maxViewport": at most 10000 and at least MinViewport + 1
  double MinBase = 0;      // "minBase": 1 to 200
  double MaxBase = 0;      // "maxBase": 1 to 200
  double MinRatio = 0;     // "minRatio": 1 to 2
  double MaxRatio = 0;     // "maxRatio": 1 to 2

  // "invalid scale number" when a setting is not finite, "invalid scale settings" when one is
  // out of range.
  [[nodiscard]] Status validate() const;

  bool operator==(const Scale&) const = default;
};

// A scale as the panel shows it.
struct ScaleInfo {
  Scale Settings;       // "settings"
  bool Custom = false;  // "custom": values or scale comment differ from what Settings give
};

// A scale change from the panel.
struct ScaleEdit {
  Scale Settings;        // "settings"
  bool Replace = false;  // "replace": the owner confirmed overwriting custom values
};

// Property name -> new value.
using Changes = std::map<std::string, std::string>;

// The editable fields in order of appearance. Errors: "theme.css exceeds 128 KiB",
// "unclosed theme comment or string", "theme editing needs one :root block", "unclosed :root
// block", "nested theme rules are not editable", "duplicate theme property --x", "theme
// properties need semicolons". A declaration whose value fails the value check is no error;
// it is simply not a field.
Result<std::vector<Field>> fields(std::string_view text);

// The text with the changed values written in place and the managed font import kept in
// step with --font-body and --font-heading. Errors: those of `fields`; "page color must
// reference a neutral or brand color" (--font-color and --bg-color take only var() of a
// neutral or brand color field); "unsupported theme value for --x" (not a field, or a value
// that fails the value check); the errors of `font_family` for a changed font; "invalid managed
// font import block"; "invalid charset declaration"; "theme too large".
Result<std::string> apply(std::string_view text, const Changes& changes);

// The scales ("text", "space") whose variables are all fields, with their settings read from
// their scale comment (defaults when there is none or it is unreadable). Empty when `fields`
// fails.
std::map<std::string, ScaleInfo> scales(std::string_view text);

// The theme save: `changes` plus the values each edited scale generates, applied with `apply`,
// and the scale comment of each edited scale written (replaced in place, or added at the top
// when the scale has none). Errors: those of `fields` and `apply`; "duplicate scale settings
// comments"; "custom scale requires explicit replacement" (scale absent, or custom without
// Replace); the errors of Scale::validate; "conflicting scale changes" (an explicit change
// of a variable that an edited scale generates); "invalid theme" (result too large or
// holding a NUL byte).
Result<std::string> apply_scales(std::string_view text, const Changes& changes,
                                 const std::map<std::string, ScaleEdit>& edits);

// The clamp() expression of scale step `step` (0 is the base size): sizes in rem (16 px),
// numbers rounded to four significant digits.
std::string clamp(int step, const Scale& s);

// Variable name -> clamp() expression for every variable of scale `name`. Errors: "unknown
// scale" and those of Scale::validate.
Result<std::map<std::string, std::string>> generate(std::string_view name, const Scale& s);

// The family a font value needs imported: its first family, or "" for a system or generic
// font. Errors: "too many font fallbacks" (more than 10 parts), "enter a font family, such as
// \"Lora\", serif".
Result<std::string> font_family(std::string_view value);

// The web-font stylesheet address for the families of --font-body and --font-heading in
// `values` (property name -> value), or "" when neither needs a web font.
std::string font_url(const Changes& values);

// The default settings of scale "text" or "space" (zero settings for other names).
Scale default_scale(std::string_view name);

}  // namespace plim::theme
