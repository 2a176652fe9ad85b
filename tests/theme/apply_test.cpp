// Rewriting theme values in place and keeping the managed font import in step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "theme/theme.h"

namespace plim::theme {
namespace {

// One row for theme::apply: the input text, the changes and the outcome, where `want` is compared
// with the returned text when `fails` is false and with the error message when it is true, so both
// tables share one runner.
struct ApplyCase {
  std::string name;
  std::string text;
  Changes changes;
  std::string want;  // the new text, or the error message when `fails`
  bool fails = false;
};

// An ASSERT that trips returns from RunApply itself, so the first row with the wrong outcome ends
// the whole table and later rows go unchecked.
void RunApply(const std::vector<ApplyCase>& cases) {
  for (const ApplyCase& c : cases) {
    auto out = theme::apply(c.text, c.changes);
    if (c.fails) {
      ASSERT_FALSE(out) << c.name;
      EXPECT_EQ(out.error().message(), c.want) << c.name;
    } else {
      // gtest evaluates the streamed message only when the assertion fails, so out.error() is read
      // only when apply did return an error.
      ASSERT_TRUE(out) << c.name << ": " << out.error().message();
      EXPECT_EQ(*out, c.want) << c.name;
    }
  }
}

// A brand color, a plain color and two values pointing at them through var(); the refusal rows aim
// --bg-color at these names, and the comment after --brand-1 must survive a rewrite.
const std::string kPalette =
    ":root {\n  --brand-1: #1f5c4a; /* Forest */\n  --white: #fff;\n  --link-color: "
    "var(--brand-1);\n  --bg-color: var(--white);\n}\n";

// Only the value span of a changed declaration is replaced: spacing before the semicolon (" blue
// ;" becomes " green ;"), comments, CRLF ends and a leading @charset come through as they were.
// Declarations that are not editable, such as !important or a string with an escaped quote, stay
// untouched while their neighbours change, and changes listed out of document order all land.
TEST(Apply, RewritesOnlyTheChangedValues) {
  RunApply({
      {"comment after the value stays",
       kPalette,
       {{"--brand-1", "oklch(0.5 0.1 160)"}},
       ":root {\n  --brand-1: oklch(0.5 0.1 160); /* Forest */\n  --white: #fff;\n  --link-color: "
       "var(--brand-1);\n  --bg-color: var(--white);\n}\n"},
      {"several values, last to first",
       kPalette,
       {{"--white", "#fefefe"}, {"--brand-1", "#000"}, {"--bg-color", "var(--brand-1)"}},
       ":root {\n  --brand-1: #000; /* Forest */\n  --white: #fefefe;\n  --link-color: "
       "var(--brand-1);\n  --bg-color: var(--brand-1);\n}\n"},
      {"no changes", kPalette, {}, kPalette},
      {"commas, var(), calc()",
       ":root{--a:1px;--b:2px;--c:3px;}",
       {{"--a", "rgb(1, 2, 3)"}, {"--b", "var(--a, 4px)"}, {"--c", "calc(var(--b) * -2 + 1rem)"}},
       ":root{--a:rgb(1, 2, 3);--b:var(--a, 4px);--c:calc(var(--b) * -2 + 1rem);}"},
      {"CRLF line ends",
       ":root {\r\n  --a: red;\r\n  --b: blue ;\r\n}\r\n",
       {{"--b", "green"}},
       ":root {\r\n  --a: red;\r\n  --b: green ;\r\n}\r\n"},
      {"comments between declarations",
       ":root {\n  /* a */ --a: 1; /* b; c */\n  /* --a: 3; */ --b: 2;\n}",
       {{"--a", "10"}, {"--b", "20"}},
       ":root {\n  /* a */ --a: 10; /* b; c */\n  /* --a: 3; */ --b: 20;\n}"},
      {"an escaped quote in another value",
       ":root { --q: \"a\\\";b\"; --x: red; }",
       {{"--x", "blue"}},
       ":root { --q: \"a\\\";b\"; --x: blue; }"},
      {"!important declarations are left alone",
       ":root { --a: red !important; --b: 1px; }",
       {{"--b", "2px"}},
       ":root { --a: red !important; --b: 2px; }"},
      {"a @charset first",
       "@charset \"utf-8\";\n:root { --a: 1; }",
       {{"--a", "2"}},
       "@charset \"utf-8\";\n:root { --a: 2; }"},
      {"quoted value",
       ":root { --font-x: 'a'; }",
       {{"--font-x", "\"b c\""}},
       ":root { --font-x: \"b c\"; }"},
  });
}

// Each row must fail with the given message and no text. A page color passes only as var() of an
// existing neutral or brand name, so hex, --link-color and the missing --brand-9 fail. A theme the
// editor cannot read reports that error before the change. In the last row the input is 25 +
// 130000 = 130025 bytes, under 128 KiB (131072), and each 1000-character value replaces one
// character: 130025 + 2 × 999 = 132023 bytes.
TEST(Apply, Refusals) {
  RunApply({
      {"page color with a hex value",
       kPalette,
       {{"--bg-color", "#fff"}},
       "page color must reference a neutral or brand color",
       true},
      {"page color pointing at a semantic color",
       kPalette,
       {{"--bg-color", "var(--link-color)"}},
       "page color must reference a neutral or brand color",
       true},
      {"page color pointing at a missing color",
       kPalette,
       {{"--bg-color", "var(--brand-9)"}},
       "page color must reference a neutral or brand color",
       true},
      {"unknown property", kPalette, {{"--nope", "1"}}, "unsupported theme value for --nope", true},
      {"property that is not editable",
       ":root { --a: url(a.png); }",
       {{"--a", "red"}},
       "unsupported theme value for --a",
       true},
      {"value calling url()",
       kPalette,
       {{"--white", "url(x)"}},
       "unsupported theme value for --white",
       true},
      {"value breaking out of the declaration",
       kPalette,
       {{"--white", "red; } body { x: 1"}},
       "unsupported theme value for --white",
       true},
      {"value opening a comment",
       kPalette,
       {{"--white", "red /* x"}},
       "unsupported theme value for --white",
       true},
      {"empty value", kPalette, {{"--white", ""}}, "unsupported theme value for --white", true},
      {"blank value", kPalette, {{"--white", "   "}}, "unsupported theme value for --white", true},
      {"theme error first",
       ":root { --a: 1; } :root {}",
       {{"--a", "2"}},
       "theme editing needs one :root block",
       true},
      {"result too large",
       ":root { --a: 1; --b: 1; }" + std::string(130000, ' '),
       {{"--a", std::string(1000, 'a')}, {"--b", std::string(1000, 'b')}},
       "theme too large",
       true},
  });
}

// Both font properties start as system families, so this text needs no managed import block.
const std::string kFonts =
    ":root {\n  --font-body: system-ui, sans-serif;\n  --font-heading: Georgia, serif;\n}\n";
// The exact managed block, with no newline after the end marker; expected outputs are made by
// editing this string, so its form fixes the form apply must write.
const std::string kBlock =
    "/* Plim Google Fonts */\n@import "
    "url(\"https://fonts.googleapis.com/css2?display=swap&family=Source+Sans+3\");\n/* End "
    "Plim Google Fonts */";

// Replaces the first match only; if `from` is absent, find returns npos and std::string::replace
// throws std::out_of_range, ending the test with an exception.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  s.replace(s.find(from), from.size(), to);
  return s;
}

// A new block is inserted as "\n", block, "\n" at offset 0, after a byte-order mark, or right
// after the semicolon of a leading @charset. Removal takes out only the block text, leaving the
// newlines around it. An existing block is rewritten where it stands with "\n" line ends, listing
// body before heading even when only the heading changed; a family used twice gives one family=
// entry, other imports follow the block, and changes to no font property leave even two blocks
// untouched.
TEST(Apply, ManagedFontImport) {
  // The font text once --font-body holds the web family; later rows start from it so the block
  // already matches the theme.
  std::string body = Replace(kFonts, "system-ui, sans-serif", "\"Source Sans 3\", sans-serif");
  RunApply({
      {"web font adds the block at the top",
       kFonts,
       {{"--font-body", "\"Source Sans 3\", sans-serif"}},
       "\n" + kBlock + "\n" + body},
      {"after a @charset",
       "@charset \"utf-8\";\n" + kFonts,
       {{"--font-body", "\"Source Sans 3\", sans-serif"}},
       "@charset \"utf-8\";\n" + kBlock + "\n\n" + body},
      {"after a single-quoted @charset holding a semicolon",
       "@charset 'a;b';" + kFonts,
       {{"--font-body", "\"Source Sans 3\", sans-serif"}},
       "@charset 'a;b';\n" + kBlock + "\n" + body},
      {"after a byte-order mark",
       "\xEF\xBB\xBF" + kFonts,
       {{"--font-body", "\"Source Sans 3\", sans-serif"}},
       "\xEF\xBB\xBF\n" + kBlock + "\n" + body},
      {"system fonts drop the block",
       "/* top */\n" + kBlock + "\n" + body,
       {{"--font-body", "Arial, sans-serif"}},
       "/* top */\n\n" + Replace(kFonts, "system-ui", "Arial")},
      {"both families, in property order, replacing the block in place",
       "/* top */\n" + kBlock + "\n" + body,
       {{"--font-heading", "'Lora', Georgia, serif"}},
       "/* top */\n" + Replace(kBlock, "family=Source+Sans+3", "family=Source+Sans+3&family=Lora") +
           "\n" + Replace(body, "Georgia, serif", "'Lora', Georgia, serif")},
      {"one import for one family used twice",
       kFonts,
       {{"--font-body", "Lora, serif"}, {"--font-heading", "Lora"}},
       "\n" + Replace(kBlock, "Source+Sans+3", "Lora") + "\n" +
           Replace(Replace(kFonts, "system-ui, sans-serif", "Lora, serif"), "Georgia, serif",
                   "Lora")},
      {"other imports are left alone",
       "@import url(\"https://fonts.example/x.css\");\n" + kFonts,
       {{"--font-heading", "Lora, serif"}},
       "\n" + Replace(kBlock, "Source+Sans+3", "Lora") +
           "\n@import url(\"https://fonts.example/x.css\");\n" +
           Replace(kFonts, "Georgia, serif", "Lora, serif")},
      {"system fonts without a block change nothing else",
       kFonts,
       {{"--font-body", "Verdana"}},
       Replace(kFonts, "system-ui, sans-serif", "Verdana")},
      {"non-font changes leave even a broken block alone",
       kBlock + "\n" + kBlock + "\n:root { --a: 1; }",
       {{"--a", "2"}},
       kBlock + "\n" + kBlock + "\n:root { --a: 2; }"},
      {"block with CRLF line ends is replaced",
       Replace(Replace(kBlock, "\n@", "\r\n@"), ");\n", ");\r\n") + "\r\n" + kFonts,
       {{"--font-body", "Lora"}},
       Replace(kBlock, "Source+Sans+3", "Lora") + "\r\n" +
           Replace(kFonts, "system-ui, sans-serif", "Lora")},
  });
}

// Eleven families exceed the fallback limit and var() is no family. Block markers must form one
// start-then-end pair not wrapping other rules, and a leading @charset must be a quoted name
// followed by a semicolon outside the quotes; anything else is refused.
TEST(Apply, ManagedFontImportRefusals) {
  // A valid web family, so the remaining rows fail on the block or the @charset rather than on the
  // value.
  const Changes web = {{"--font-body", "Lora, serif"}};
  RunApply({
      {"too many fallbacks",
       kFonts,
       {{"--font-body", "a,b,c,d,e,f,g,h,i,j,k"}},
       "too many font fallbacks",
       true},
      {"not a family",
       kFonts,
       {{"--font-heading", "var(--x)"}},
       "enter a font family, such as \"Lora\", serif",
       true},
      {"two start markers", kBlock + "\n" + kBlock + "\n" + kFonts, web,
       "invalid managed font import block", true},
      {"end marker first", "/* End Plim Google Fonts */ /* Plim Google Fonts */\n" + kFonts, web,
       "invalid managed font import block", true},
      {"start marker alone", "/* Plim Google Fonts */\n" + kFonts, web,
       "invalid managed font import block", true},
      {"markers around other rules",
       "/* Plim Google Fonts */\n" + kFonts + "/* End Plim Google Fonts */", web,
       "invalid managed font import block", true},
      {"charset without semicolon", "@charset \"utf-8\"\n" + kFonts, web,
       "invalid charset declaration", true},
      {"charset without quotes", "@charset utf-8;\n" + kFonts, web, "invalid charset declaration",
       true},
      {"charset semicolon only in the name", "@charset \"a;b\"\n" + kFonts, web,
       "invalid charset declaration", true},
  });
}

// font_family returns the first family when it needs a web import, and an empty string for a
// generic name (matched regardless of case), a CSS-wide keyword or a system family; the whole list
// is still checked, so a trailing comma or later var() fails. Limits: ten families, and 100
// characters per name ("L" plus 99 passes, "L" plus 100 fails).
TEST(FontFamily, Table) {
  struct Case {
    std::string value, family, error;
  };
  const std::vector<Case> cases = {
      {"\"Source Sans 3\", sans-serif", "Source Sans 3", ""},
      {"  'Lora' , serif", "Lora", ""},
      {"Fira-Code", "Fira-Code", ""},
      {"SANS-SERIF", "", ""},
      {"\"Times New Roman\", Times, serif", "", ""},
      {"revert-layer", "", ""},
      {"a,b,c,d,e,f,g,h,i,j", "a", ""},
      {"a,b,c,d,e,f,g,h,i,j,k", "", "too many font fallbacks"},
      {"", "", "enter a font family, such as \"Lora\", serif"},
      {"Lora,", "", "enter a font family, such as \"Lora\", serif"},
      {"3 Fonts", "", "enter a font family, such as \"Lora\", serif"},
      {"\"Lora', serif", "", "enter a font family, such as \"Lora\", serif"},
      {"Lora, var(--x)", "", "enter a font family, such as \"Lora\", serif"},
      {"L" + std::string(99, 'a'), "L" + std::string(99, 'a'), ""},
      {"L" + std::string(100, 'a'), "", "enter a font family, such as \"Lora\", serif"},
  };
  for (const Case& c : cases) {
    auto family = font_family(c.value);
    if (c.error.empty()) {
      ASSERT_TRUE(family) << c.value << ": " << family.error().message();
      EXPECT_EQ(*family, c.family) << c.value;
    } else {
      ASSERT_FALSE(family) << c.value;
      EXPECT_EQ(family.error().message(), c.error) << c.value;
    }
  }
}

// font_url lists each web family once, spaces as '+', body before heading however the entries are
// listed, and returns an empty string when neither holds one; an unusable --font-body value is
// skipped and --font-x ignored.
TEST(FontURL, Table) {
  struct Case {
    Changes values;
    std::string url;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{{"--font-body", "serif"}, {"--font-heading", "Georgia"}}, ""},
      {{{"--font-body", "Open Sans"}},
       "https://fonts.googleapis.com/css2?display=swap&family=Open+Sans"},
      {{{"--font-heading", "Lora"}, {"--font-body", "Inter, sans-serif"}},
       "https://fonts.googleapis.com/css2?display=swap&family=Inter&family=Lora"},
      {{{"--font-body", "url(x)"}, {"--font-heading", "Lora"}, {"--font-x", "Inter"}},
       "https://fonts.googleapis.com/css2?display=swap&family=Lora"},
  };
  for (const Case& c : cases) EXPECT_EQ(font_url(c.values), c.url);
}

}  // namespace
}  // namespace plim::theme
