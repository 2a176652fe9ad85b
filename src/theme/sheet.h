// Internal pieces shared by the theme sources: the masked view of a stylesheet, the parsed
// :root block, the value check and the scale table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "theme/theme.h"

namespace plim::theme::detail {

struct Span {
  size_t start = 0;
  size_t end = 0;  // exclusive
};

// A stylesheet with every comment and quoted string blanked out, so that structure (":root",
// braces, semicolons) is only ever seen where it is real.
struct Sheet {
  std::string masked;          // same length as the text; comments and strings as spaces
  std::vector<Span> comments;  // every comment, "/*" and "*/" included, in order
};

// The masked view. A comment runs from "/*" to the next "*/"; a string from a quote to the
// next unescaped quote of the same kind (a backslash escapes the next byte). Either one left
// open at the end fails with "unclosed theme comment or string".
Result<Sheet> mask(std::string_view text);

// A stylesheet's masked view and the editable fields of its :root block.
struct Parsed {
  Sheet sheet;
  std::vector<Field> fields;
};

// fields() with the masked view kept for callers that also need the comments.
Result<Parsed> parse(std::string_view text);

// Whether `value` may stand as an editable theme value: 1 to 1000 bytes of letters, digits,
// space and # . , % ( ) / + * ' " _ -, not blank, no comment delimiters, balanced quotes and
// parentheses, and only colour, var() and arithmetic functions.
bool valid_value(std::string_view value);

// The panel group and control kind of a property name.
void classify(std::string_view name, std::string* group, std::string* kind);

// Where text may be added at the top of a stylesheet: after a leading UTF-8 byte-order mark
// and a leading "@charset ...;" declaration. `after_charset` tells whether there was one.
// "invalid charset declaration" when the declaration has no ";".
Result<size_t> top_insert_position(std::string_view text, bool* after_charset);

// The managed font import rewritten to match the fields of `text` after `changes` were
// applied; `text` unchanged when no font family changed.
Result<std::string> sync_font_import(std::string text, const Changes& changes);

// One fluid scale: its variables' suffixes and steps, the label of its base step, the title
// of its settings comment and its default settings.
struct ScaleDef {
  std::string_view name;
  std::string_view title;
  std::string_view base_label;
  std::vector<std::pair<std::string_view, int>> steps;  // label, step
  Scale defaults;
};

// The scale named `name`, or nullptr.
const ScaleDef* find_scale(std::string_view name);
// Both scales, "text" first.
const std::vector<ScaleDef>& all_scales();

}  // namespace plim::theme::detail
