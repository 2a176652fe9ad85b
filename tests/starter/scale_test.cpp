// The starter theme: one editable :root block whose values are all editable, and fluid
// text and space scales that match the default scale settings exactly, so the theme
// panel shows them as generated, not custom.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <re2/re2.h>

#include "starter/files.h"

namespace plim::starter {
namespace {

// Viewport widths and base sizes are in px: a scale runs from min_base at min_viewport to max_base
// at max_viewport, and each step multiplies by min_ratio at the small end and by max_ratio at the
// large end.
struct Settings {
  double min_viewport, max_viewport, min_base, max_base, min_ratio, max_ratio;
};

// Four significant digits, shortest plain decimal form.
std::string n4(double x) {
  // Zero is returned early because log10(0) has no finite exponent.
  if (x == 0) return "0";
  // e is the decimal exponent, and f shifts x so that four significant digits sit left of the
  // point. For example, 0.02578 gives e = -2 and f = 1e5, so v rounds to 0.02579.
  int e = static_cast<int>(std::floor(std::log10(std::fabs(x))));
  double f = std::pow(10.0, 3 - e);
  double v = std::round(x * f) / f;
  if (v == 0) return "0";
  // The place count follows the exponent: 0.875 prints as "0.8750" with four places, which the
  // trim turns into "0.875". With e of 3 or more the number prints with no places, e.g. 12345
  // becomes "12350".
  std::string s = fmt::format("{:.{}f}", v, std::max(0, 3 - e));
  // Zeros are trimmed only after a decimal point, so a whole number such as "1000" keeps its
  // zeros.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

// Builds the CSS clamp for one step by drawing a line through the step's size at each viewport.
// The slope is px per px of viewport, the intercept is the size at zero width, dividing by 16
// gives rem, and slope times 100 gives vw. At text step 0, the sizes 14 and 18 give slope 4/1280 =
// 0.003125 and intercept 13, which print as 0.8125rem + 0.3125vw.
std::string clamp(int step, const Settings& s) {
  double small = s.min_base * std::pow(s.min_ratio, step);
  double large = s.max_base * std::pow(s.max_ratio, step);
  double slope = (large - small) / (s.max_viewport - s.min_viewport);
  double intercept = small - s.min_viewport * slope;
  // min and max keep the bounds in order whichever end is larger, and a negative slope is written
  // with " - " and its magnitude.
  return fmt::format("clamp({}rem, {}rem{}{}vw, {}rem)", n4(std::min(small, large) / 16),
                     n4(intercept / 16), slope < 0 ? " - " : " + ", n4(std::fabs(slope) * 100),
                     n4(std::max(small, large) / 16));
}

// The declarations of the one :root block, by name.
std::map<std::string, std::string> root_declarations(const std::string& css) {
  std::string masked = css;
  // Comments are removed first, so a ":root" or a brace inside a comment does not count; (?s:...)
  // lets the lazy match span lines.
  RE2::GlobalReplace(&masked, R"(/\*(?s:.*?)\*/)", "");
  size_t open = masked.find(":root {");
  EXPECT_NE(open, std::string::npos);
  // The theme must have exactly one :root block, and no other :root may appear after it.
  EXPECT_EQ(masked.find(":root", open + 1), std::string::npos);
  size_t close = masked.find('}', open);
  // The value 7 is the length of ":root {". The block runs to the first '}' after it.
  std::string block = masked.substr(open + 7, close - open - 7);
  // A '{' inside the block would mean a nested rule, and the first '}' would then not be the
  // block's real end.
  EXPECT_EQ(block.find('{'), std::string::npos);
  std::map<std::string, std::string> out;
  // Captures a custom property name and its value, with the whitespace before the ';' left out by
  // the lazy match.
  RE2 decl(R"((--[A-Za-z][A-Za-z0-9-]*)\s*:\s*([^;]*?)\s*;)");
  re2::StringPiece input(block);
  std::string name, value;
  while (RE2::FindAndConsume(&input, decl, &name, &value)) {
    // A name declared twice fails here, and the later value is kept.
    EXPECT_FALSE(out.contains(name)) << name;
    out[name] = value;
  }
  return out;
}

TEST(StarterTheme, ScalesAreTheGeneratedDefaults) {
  std::string css(*Find("site/css/theme.css"));
  auto decls = root_declarations(css);
  // first_step is the step number of names[0]. It puts base_label at step 0: "base" is index 1
  // with -1, and "sm" is index 3 with -3.
  struct Scale {
    const char* title;
    const char* base_label;
    Settings settings;
    std::vector<std::string> names;
    int first_step;
  } scales[] = {
      {"Text",
       "base",
       {320, 1600, 14, 18, 1.25, 1.414},
       {"sm", "base", "lg", "xl", "2xl", "3xl", "4xl"},
       -1},
      {"Space",
       "sm",
       {320, 1600, 12, 18, 1.5, 1.667},
       {"3xs", "2xs", "xs", "sm", "md", "lg", "xl", "2xl", "3xl", "4xl"},
       -3},
  };
  for (const auto& s : scales) {
    std::string prefix = std::string("--") + (std::string(s.title) == "Text" ? "text-" : "space-");
    for (size_t i = 0; i < s.names.size(); ++i) {
      std::string name = prefix + s.names[i];
      // operator[] inserts an empty value for a missing name, so a missing declaration shows up as
      // a mismatch with the name attached.
      EXPECT_EQ(decls[name], clamp(s.first_step + static_cast<int>(i), s.settings)) << name;
    }
    // The settings header must appear word for word. The viewports and the 18px max size are fixed
    // in the text, and the min size and ratios print in fmt's shortest form (14, 1.25, 1.414).
    std::string comment = fmt::format(
        "/* Fluid {} Scale\n     Min viewport: 320px\n     Max viewport: 1600px\n     Min {} size: "
        "{}px\n     Max {} "
        "size: 18px\n     Min ratio: {}\n     Max ratio: {}\n  */",
        s.title, s.base_label, s.settings.min_base, s.base_label, s.settings.min_ratio,
        s.settings.max_ratio);
    size_t at = css.find(comment);
    EXPECT_NE(at, std::string::npos) << comment;
    // A second header for the same scale after the first one fails.
    EXPECT_EQ(css.find(std::string("/* Fluid ") + s.title + " Scale", at + 1), std::string::npos);
  }
  // These fix clamp and n4 to known strings, apart from the CSS. At space step -3, 12/1.5^3 =
  // 3.556px and 18/1.667^3 = 3.886px, giving 0.2222rem and 0.2429rem, a slope of 0.02579vw and an
  // intercept of 3.473px, which is 0.2171rem.
  EXPECT_EQ(clamp(0, scales[0].settings), "clamp(0.875rem, 0.8125rem + 0.3125vw, 1.125rem)");
  EXPECT_EQ(clamp(-3, scales[1].settings), "clamp(0.2222rem, 0.2171rem + 0.02579vw, 0.2429rem)");
}

// Every declaration must be offered in the theme panel: only the allowed characters and
// functions, and page colours that point at a neutral or brand colour.
TEST(StarterTheme, EveryDeclarationIsEditable) {
  auto decls = root_declarations(std::string(*Find("site/css/theme.css")));
  // The value must be 1 to 1000 characters from this set, so an empty value fails.
  RE2 chars(R"([A-Za-z0-9 #.,%()/+*'"_-]{1,1000})");
  // Any name followed by '(' counts as a function call.
  RE2 function(R"(([A-Za-z-]+)\s*\()");
  std::set<std::string> allowed = {"hsl", "hsla",  "rgb",   "rgba",  "lab",
                                   "lch", "oklab", "oklch", "color", "color-mix",
                                   "var", "calc",  "min",   "max",   "clamp"};
  for (const auto& [name, value] : decls) {
    EXPECT_TRUE(RE2::FullMatch(value, chars)) << name << ": " << value;
    re2::StringPiece input(value);
    std::string fn;
    // Nested calls are each checked: calc(var(--x) * 2) yields calc, then var.
    while (RE2::FindAndConsume(&input, function, &fn))
      EXPECT_TRUE(allowed.contains(fn)) << name << ": " << value;
  }
  EXPECT_EQ(decls["--font-color"], "var(--darker)");
  EXPECT_EQ(decls["--bg-color"], "var(--white)");
  for (const char* name :
       {"--brand-1", "--brand-2", "--brand-3", "--brand-4", "--black", "--darker", "--dark",
        "--midtone", "--light", "--lighter", "--white", "--font-body", "--font-heading",
        "--container-max", "--max-w-text", "--max-w-form", "--field-bg", "--field-focus-color"}) {
    EXPECT_TRUE(decls.contains(name)) << name;
  }
}

}  // namespace
}  // namespace plim::starter
