// Fluid scales: the clamp() formula, settings checks, recognising generated scales and
// rewriting them.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "theme/theme.h"

namespace plim::theme {
namespace {

// Fields are min and max viewport, min and max base size, then min and max ratio, the order
// Comment prints them in.
const Scale kText = {320, 1600, 14, 18, 1.25, 1.414};
const Scale kSpace = {320, 1600, 12, 18, 1.5, 1.667};

// A step sizes as base × ratio^step at each viewport, px become rem by dividing by 16, four
// significant digits. For step 0 of kText: 14px → 0.875rem, 18px → 1.125rem; slope (18 − 14) /
// (1600 − 320) = 0.003125, shown ×100 as 0.3125vw; intercept 14 − 0.003125 × 320 = 13px →
// 0.8125rem. Step −1: 14 / 1.25 = 11.2px → 0.7rem. The smaller size comes first.
TEST(Clamp, Table) {
  struct Case {
    int step;
    Scale scale;
    std::string want;
  };
  const std::vector<Case> cases = {
      {0, kText, "clamp(0.875rem, 0.8125rem + 0.3125vw, 1.125rem)"},
      {-1, kText, "clamp(0.7rem, 0.6761rem + 0.1195vw, 0.7956rem)"},
      {0, kSpace, "clamp(0.75rem, 0.6563rem + 0.4688vw, 1.125rem)"},
      {-3, kSpace, "clamp(0.2222rem, 0.2171rem + 0.02579vw, 0.2429rem)"},
      // Shrinking sizes: a negative slope, halves rounded away from zero.
      {0, {320, 1600, 20, 10, 1.25, 1.25}, "clamp(0.625rem, 1.406rem - 0.7813vw, 1.25rem)"},
      // An intercept of exactly zero, and a slope of zero.
      {0, {100, 200, 1, 2, 1, 1}, "clamp(0.0625rem, 0rem + 1vw, 0.125rem)"},
      {3, {100, 200, 16, 16, 1, 1}, "clamp(1rem, 1rem + 0vw, 1rem)"},
      // Large numbers stay plain decimals with four significant digits.
      {6, {100, 101, 1, 200, 1, 2}, "clamp(0.0625rem, -79990rem + 1280000vw, 800rem)"},
  };
  for (const Case& c : cases) EXPECT_EQ(clamp(c.step, c.scale), c.want) << c.want;
}

// Per the rows: the minimum viewport is at least 100 and the maximum at most 10000; viewports
// 0.5px apart fail while 100 and 101 pass; base sizes run 1 to 200 and ratios 1 to 2, with minimum
// allowed above maximum. NaN or infinity gets its own message.
TEST(Scale, Validate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Scale scale;
    std::string error;
  };
  const std::vector<Case> cases = {
      {kText, ""},
      {{100, 10000, 1, 200, 1, 2}, ""},
      {{100, 101, 200, 1, 2, 1}, ""},
      {{99, 1600, 14, 18, 1.25, 1.414}, "invalid scale settings"},
      {{320, 10001, 14, 18, 1.25, 1.414}, "invalid scale settings"},
      {{320, 320, 14, 18, 1.25, 1.414}, "invalid scale settings"},
      {{320, 320.5, 14, 18, 1.25, 1.414}, "invalid scale settings"},
      {{320, 1600, 0.5, 18, 1.25, 1.414}, "invalid scale settings"},
      {{320, 1600, 14, 201, 1.25, 1.414}, "invalid scale settings"},
      {{320, 1600, 14, 18, 2.5, 1.414}, "invalid scale settings"},
      {{320, 1600, 14, 18, 1.25, 0.9}, "invalid scale settings"},
      {{nan, 1600, 14, 18, 1.25, 1.414}, "invalid scale number"},
      {{320, 1600, 14, 18, 1.25, inf}, "invalid scale number"},
  };
  for (const Case& c : cases) {
    auto ok = c.scale.validate();
    if (c.error.empty()) {
      EXPECT_TRUE(ok) << ok.error().message();
    } else {
      ASSERT_FALSE(ok) << c.error;
      EXPECT_EQ(ok.error().message(), c.error);
    }
  }
}

// generate yields one value per step keyed by variable name, iterated in byte order of the names
// rather than step order: seven text steps with --text-lg at step 1, ten space steps from −3
// (--space-3xs) to 6 (--space-4xl). An unknown scale or settings failing validate come back as
// errors.
TEST(Generate, NamesEveryVariableOfTheScale) {
  auto text = generate("text", kText);
  ASSERT_TRUE(text);
  std::vector<std::string> names;
  for (const auto& [name, value] : *text) names.push_back(name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"--text-2xl", "--text-3xl", "--text-4xl", "--text-base",
                                      "--text-lg", "--text-sm", "--text-xl"}));
  EXPECT_EQ(text->at("--text-lg"), clamp(1, kText));
  auto space = generate("space", kSpace);
  ASSERT_TRUE(space);
  EXPECT_EQ(space->size(), 10u);
  EXPECT_EQ(space->at("--space-3xs"), clamp(-3, kSpace));
  EXPECT_EQ(space->at("--space-4xl"), clamp(6, kSpace));

  auto unknown = generate("color", kText);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unknown scale");
  auto invalid = generate("text", {320, 1600, 14, 18, 2.5, 1.414});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "invalid scale settings");
}

// The settings comment as the editor writes it.
std::string Comment(std::string_view title, std::string_view base, const Scale& s) {
  // Reproduces the settings comment byte for byte: six labelled lines indented five spaces and a
  // closer indented two so it sits in a :root body; `base` fills the size labels.
  return fmt::format(
      "/* Fluid {} Scale\n     Min viewport: {}px\n     Max viewport: {}px\n"
      "     Min {} size: {}px\n     Max {} size: {}px\n     Min ratio: {}\n     Max ratio: {}\n  "
      "*/",
      title, s.MinViewport, s.MaxViewport, base, s.MinBase, base, s.MaxBase, s.MinRatio,
      s.MaxRatio);
}

// A small theme with a generated text scale, its settings comment and one other value.
std::string TextTheme(const Scale& s, std::string_view comment) {
  // The generate result is dereferenced unchecked, so `s` must pass validate; --brand-1 comes
  // first so a plain change can be tested beside the scale.
  std::string out = ":root {\n  --brand-1: #123456;\n  " + std::string(comment) + "\n";
  auto generated = generate("text", s);
  for (const auto& [name, value] : *generated) out += "  " + name + ": " + value + ";\n";
  return out + "}\n";
}

// Unlike apply_test's version, a missing `from` is recorded as a failure and the string comes back
// unchanged, so a row whose edit did not take is reported instead of silently testing the wrong
// text.
std::string Replace(std::string s, std::string_view from, std::string_view to) {
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// Custom is false only when a single settings comment is read in full, in range, and every value
// matches clamp() of those settings within tolerance: 0.8125 → 0.8149 is a 0.295% gap and passes,
// 0.8151 is 0.32% and fails; near zero an absolute gap of 0.000009 passes. Words after a number
// are ignored, and every custom row here still reports kText.
TEST(Scales, RecognitionTable) {
  // Differs from kText in every field, so its row shows the settings are read from the comment.
  const Scale tuned = {360, 1440, 16, 20, 1.2, 1.333};
  const std::string generated = TextTheme(kText, Comment("Text", "base", kText));
  struct Case {
    std::string name;
    std::string text;
    Scale settings;
    bool custom;
  };
  const std::vector<Case> cases = {
      {"generated with its comment", generated, kText, false},
      {"other settings", TextTheme(tuned, Comment("Text", "base", tuned)), tuned, false},
      {"no comment", TextTheme(kText, ""), kText, true},
      {"values of other settings", TextTheme(tuned, Comment("Text", "base", kText)), kText, true},
      {"within 0.3%", Replace(generated, "0.8125rem", "0.8149rem"), kText, false},
      {"beyond 0.3%", Replace(generated, "0.8125rem", "0.8151rem"), kText, true},
      {"tiny numbers within 0.00001",
       Replace(TextTheme({100, 200, 1, 2, 1, 1}, Comment("Text", "base", {100, 200, 1, 2, 1, 1})),
               "0rem", "0.000009rem"),
       {100, 200, 1, 2, 1, 1},
       false},
      {"other text around the numbers", Replace(generated, "+ 0.3125vw", "+ 0.3125vi"), kText,
       true},
      {"a fifth number", Replace(generated, "1.125rem)", "1.125rem, 1px)"), kText, true},
      {"label missing",
       Replace(generated, "Max ratio: ", "Max-ratio: "),
       {320, 1600, 14, 18, 1.25, 1.414},
       true},
      {"number unreadable", Replace(generated, "Min ratio: 1.25", "Min ratio: 1.2.5"), kText, true},
      {"settings out of range", Replace(generated, "Min ratio: 1.25", "Min ratio: 3"), kText, true},
      {"two comments", Comment("Text", "base", kText) + "\n" + generated, kText, true},
      {"comment with a star is no settings comment",
       Replace(generated, "/* Fluid Text Scale", "/* Fluid Text Scale *"), kText, true},
      {"units and names after the numbers",
       Replace(generated, "Max ratio: 1.414", "Max ratio: 1.414 (augmented fourth)"), kText, false},
  };
  for (const Case& c : cases) {
    auto scales = theme::scales(c.text);
    ASSERT_EQ(scales.size(), 1u) << c.name;
    ASSERT_TRUE(scales.contains("text")) << c.name;
    EXPECT_EQ(scales["text"].Settings, c.settings) << c.name;
    EXPECT_EQ(scales["text"].Custom, c.custom) << c.name;
  }
}

// A renamed variable, a value that is not clamp(), or a second :root block means no scale is
// reported at all, not a custom one.
TEST(Scales, OnlyCompleteScalesAreReported) {
  std::string theme = TextTheme(kText, Comment("Text", "base", kText));
  EXPECT_TRUE(scales(Replace(theme, "--text-xl:", "--text-xxl:")).empty());
  EXPECT_TRUE(scales(Replace(theme, "--text-xl: clamp(", "--text-xl: url(")).empty());
  EXPECT_TRUE(scales(theme + ":root {}").empty());
}

TEST(ApplyScales, RewritesValuesAndTheSettingsComment) {
  const Scale next = {320, 1600, 15, 20, 1.2, 1.333};
  std::string theme = TextTheme(kText, Comment("Text", "base", kText));
  // The replacement flag is false, which is enough because this scale is recognised as generated.
  auto out = apply_scales(theme, {{"--brand-1", "#000"}}, {{"text", {next, false}}});
  ASSERT_TRUE(out) << out.error().message();
  // Equal to a theme built fresh from `next` plus the plain change, so every clamp() and comment
  // number is rewritten in place and nothing else moves.
  EXPECT_EQ(*out, Replace(TextTheme(next, Comment("Text", "base", next)), "#123456", "#000"));
  auto scales = theme::scales(*out);
  EXPECT_EQ(scales["text"].Settings, next);
  EXPECT_FALSE(scales["text"].Custom);
}

// A bare title comment carries no settings, so the scale is custom and the edit passes true; the
// comment is rewritten in the full form in place, keeping 14.5 as a decimal.
TEST(ApplyScales, ExactCommentForm) {
  std::string theme = TextTheme(kText, "/* Fluid Text Scale */");
  auto out = apply_scales(theme, {}, {{"text", {{320, 1600, 14.5, 18, 1.25, 1.5}, true}}});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_NE(out->find("  /* Fluid Text Scale\n     Min viewport: 320px\n     Max viewport: 1600px\n"
                      "     Min base size: 14.5px\n     Max base size: 18px\n     Min ratio: "
                      "1.25\n     Max ratio: 1.5\n  */\n  --text-2xl:"),
            std::string::npos)
      << *out;
}

TEST(ApplyScales, CommentIsAddedAtTheTopWhenMissing) {
  struct Case {
    std::string head;       // text before the theme
    std::string want_head;  // text before the theme afterwards
  };
  const std::string comment = Comment("Text", "base", kText);
  // The settings comment goes before all other text, after a byte-order mark, or on the line after
  // a leading @charset with an extra newline.
  const std::vector<Case> cases = {
      {"", comment + "\n"},
      {"/* top */\n", comment + "\n/* top */\n"},
      {"\xEF\xBB\xBF", "\xEF\xBB\xBF" + comment + "\n"},
      {"@charset \"utf-8\";\n", "@charset \"utf-8\";\n" + comment + "\n\n"},
  };
  for (const Case& c : cases) {
    std::string theme = c.head + TextTheme(kText, "/* hand-tuned */");
    auto out = apply_scales(theme, {}, {{"text", {kText, true}}});
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(*out, c.want_head + TextTheme(kText, "/* hand-tuned */")) << c.head;
    EXPECT_FALSE(scales(*out)["text"].Custom) << c.head;
  }
}

// `text` followed by a comment that fills it up to the size limit.
std::string Pad(const std::string& text) {
  // The markers take four bytes, so the total is exactly 131072: size + 2 + (131072 − size − 4) +
  // 2; `text` must be at most 131068 bytes or the unsigned subtraction wraps.
  return text + "/*" + std::string(131072 - text.size() - 4, ' ') + "*/";
}

TEST(ApplyScales, Refusals) {
  const std::string theme = TextTheme(kText, Comment("Text", "base", kText));
  // 1.094rem is the generated minimum of step 1 (14 × 1.25 = 17.5px, 17.5 / 16 = 1.09375); 1.2rem
  // makes the scale custom while its comment stays valid.
  const std::string tuned = Replace(theme, "--text-lg: clamp(1.094rem", "--text-lg: clamp(1.2rem");
  struct Case {
    std::string name;
    std::string text;
    Changes changes;
    std::map<std::string, ScaleEdit> edits;
    std::string error;
  };
  // A custom scale without the true flag, and an edit for a missing or unknown scale even with it,
  // share one message; changing a variable the edit also generates conflicts; settings, value and
  // structure errors pass through; an oversized result or a NUL byte gives "invalid theme".
  const std::vector<Case> cases = {
      {"hand-tuned value",
       tuned,
       {},
       {{"text", {kText, false}}},
       "custom scale requires explicit replacement"},
      {"scale not in the theme",
       theme,
       {},
       {{"space", {kSpace, true}}},
       "custom scale requires explicit replacement"},
      {"unknown scale",
       theme,
       {},
       {{"color", {kText, true}}},
       "custom scale requires explicit replacement"},
      {"two settings comments",
       Comment("Text", "base", kText) + "\n" + theme,
       {},
       {{"text", {kText, true}}},
       "duplicate scale settings comments"},
      {"explicit change of a generated variable",
       theme,
       {{"--text-xl", "2rem"}},
       {{"text", {kText, false}}},
       "conflicting scale changes"},
      {"settings out of range",
       theme,
       {},
       {{"text", {{99, 1600, 14, 18, 1.25, 1.414}, false}}},
       "invalid scale settings"},
      {"maxViewport over 10000",
       theme,
       {},
       {{"text", {{320, 10001, 14, 18, 1.25, 1.414}, false}}},
       "invalid scale settings"},
      {"equal viewports",
       theme,
       {},
       {{"text", {{320, 320, 14, 18, 1.25, 1.414}, false}}},
       "invalid scale settings"},
      {"ratio 2.5",
       theme,
       {},
       {{"text", {{320, 1600, 14, 18, 2.5, 1.414}, false}}},
       "invalid scale settings"},
      {"variable change refused",
       theme,
       {{"--brand-1", "url(x)"}},
       {},
       "unsupported theme value for --brand-1"},
      {"theme not editable",
       theme + ":root{}",
       {},
       {{"text", {kText, true}}},
       "theme editing needs one :root block"},
      // The full settings comment outgrows the size limit that the values alone still meet.
      {"result too large",
       Pad(TextTheme(kText, "/* Fluid Text Scale */")),
       {},
       {{"text", {kText, true}}},
       "invalid theme"},
      {"NUL byte", theme + std::string(1, '\0'), {}, {}, "invalid theme"},
  };
  for (const Case& c : cases) {
    auto out = apply_scales(c.text, c.changes, c.edits);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().message(), c.error) << c.name;
  }
  // With the owner's confirmation the hand-tuned scale is regenerated whole.
  auto replaced = apply_scales(tuned, {}, {{"text", {kText, true}}});
  ASSERT_TRUE(replaced) << replaced.error().message();
  // The output equals the generated theme byte for byte, so --text-lg is back to 1.094rem and the
  // settings comment is unchanged.
  EXPECT_EQ(*replaced, theme);
}

}  // namespace
}  // namespace plim::theme
