// Finding the editable declarations of a theme and classifying them for the panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "theme/theme.h"

namespace plim::theme {
namespace {

// "name=value" for every field, in order.
std::vector<std::string> Pairs(std::string_view text) {
  auto fields = theme::fields(text);
  EXPECT_TRUE(fields) << fields.error().message();
  std::vector<std::string> out;
  if (!fields) return out;
  for (const Field& f : *fields) {
    EXPECT_EQ(text.substr(f.start, f.end - f.start), f.Value) << f.Name;
    out.push_back(f.Name + "=" + f.Value);
  }
  return out;
}

TEST(Fields, FindsDeclarationsAndTheirOffsets) {
  struct Case {
    std::string text;
    std::vector<std::string> fields;
  };
  const std::vector<Case> cases = {
      {":root{--a:red;--b:  blue  ;}", {"--a=red", "--b=blue"}},
      // Comments between and after declarations, a ";" and a ":root {" inside them.
      {"/* :root { */\n:root {\n  /* --x: 1; */\n  --a: #fff; /* note; with --b: 2; */\n"
       "  --b: 1px;\n}\n",
       {"--a=#fff", "--b=1px"}},
      // A :root inside a string does not count, and a string value keeps its commas.
      {".x::after { content: \":root {\"; }\n:root { --font-body: \"Inter\", 'Open Sans', "
       "sans-serif; }",
       {"--font-body=\"Inter\", 'Open Sans', sans-serif"}},
      // var(), calc() and nested functions; a name inside var() is no declaration.
      {":root { --a: var(--b, 4px); --c: calc(var(--a) * 2 + 1rem); --d: calc(1px - (2px)); }",
       {"--a=var(--b, 4px)", "--c=calc(var(--a) * 2 + 1rem)", "--d=calc(1px - (2px))"}},
      // CRLF line ends stay outside the values.
      {":root {\r\n  --a: red;\r\n  --b:\r\n    blue\r\n  ;\r\n}\r\n", {"--a=red", "--b=blue"}},
      // Ordinary properties and white space before the colon.
      {"html:root { color: red; --a : 1; margin: 0 }", {"--a=1"}},
      // A value with an escaped quote in a string is not editable, but hides no ";".
      {":root { --q: \"a\\\";b\"; --x: red; }", {"--x=red"}},
      // Text that only looks like a declaration inside another value is not a field.
      {":root { --a: foo --b: red; --c: 1; }", {"--c=1"}},
      // "--" inside an identifier starts no name.
      {":root { x--a: red; --b: 2; }", {"--b=2"}},
      {"@charset \"utf-8\";\n:root { --a: 1; }", {"--a=1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Pairs(c.text), c.fields) << c.text;
}

TEST(Fields, ValuesOutsideTheSafeFormAreNotEditable) {
  const std::vector<std::string> values = {
      "url(x.png)",
      "URL(\"x.png\")",
      "image-set(\"a.png\" 1x)",
      "red !important",
      "\"\\41\"",
      "rgb(0 0 0",
      "rgb(0 0 0))",
      ")(",
      "red /* note */",
      "a:b",
      "é",
      "expression (1)",
      std::string(1001, 'a'),
  };
  for (const std::string& v : values) {
    std::string text = ":root { --a: " + v + "; --b: 1px; }";
    EXPECT_EQ(Pairs(text), (std::vector<std::string>{"--b=1px"})) << v;
  }
  const std::vector<std::string> editable = {
      "color-mix(in srgb, var(--brand-1) 20%, white)",
      "HSL(10 20% 30% / 0.5)",
      "clamp(1rem, 0.5rem + 2vw, 3rem)",
      "0 1px 2px rgb(15 20 18 / 0.08)",
      std::string(1000, 'a'),
  };
  for (const std::string& v : editable) {
    std::string text = ":root { --a: " + v + "; }";
    EXPECT_EQ(Pairs(text), (std::vector<std::string>{"--a=" + v})) << v;
  }
}

TEST(Fields, Refusals) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {":root { --a: 1; }" + std::string(131072, ' '), "theme.css exceeds 128 KiB"},
      {":root { --a: 1; } /* open", "unclosed theme comment or string"},
      {":root { --a: \"open; }", "unclosed theme comment or string"},
      {":root { --a: \"x\\\"; }", "unclosed theme comment or string"},
      {".a { color: red; }", "theme editing needs one :root block"},
      {":root { --a: 1; }\n:root { --b: 2; }", "theme editing needs one :root block"},
      {":root { --a: 1; }\n@media (min-width: 40em) { :root { --a: 2; } }",
       "theme editing needs one :root block"},
      {":root, .dark { --a: 1; }", "theme editing needs one :root block"},
      {":root { --a: 1;", "unclosed :root block"},
      {":root { --a: 1; .x { color: red; } }", "nested theme rules are not editable"},
      {":root { --a: 1; --a: 2; }", "duplicate theme property --a"},
      {":root { --a: url(x); --a: 2; }", "duplicate theme property --a"},
      {":root { --a: 1; --b: 2 }", "theme properties need semicolons"},
      {":root { --a: 1 /* ; */ }", "theme properties need semicolons"},
  };
  for (const Case& c : cases) {
    auto fields = theme::fields(c.text);
    ASSERT_FALSE(fields) << c.text;
    EXPECT_EQ(fields.error().message(), c.error) << c.text;
  }
}

TEST(Fields, GroupAndKindFollowTheName) {
  struct Case {
    std::string name, group, kind;
  };
  const std::vector<Case> cases = {
      {"--font-color", "Page colors", "color"},     {"--bg-color", "Page colors", "color"},
      {"--brand-7", "Brand colors", "color"},       {"--midtone", "Neutral colors", "color"},
      {"--darkest", "Semantic colors", "color"},    {"--font-body", "Typography", "font"},
      {"--font-heading", "Typography", "font"},     {"--font-weight-body", "Typography", "text"},
      {"--text-lg", "Text sizes", "text"},          {"--space-md", "Spacing", "text"},
      {"--rounded", "Shape & shadows", "text"},     {"--border-strong", "Shape & shadows", "text"},
      {"--shadow-sm", "Shape & shadows", "text"},   {"--container-max", "Layout", "text"},
      {"--max-w-text", "Layout", "text"},           {"--field-bg", "Forms", "color"},
      {"--field-focus-color", "Forms", "color"},    {"--field-border", "Forms", "text"},
      {"--link-color", "Semantic colors", "color"},
  };
  for (const Case& c : cases) {
    auto fields = theme::fields(":root { " + c.name + ": 1; }");
    ASSERT_TRUE(fields && fields->size() == 1u) << c.name;
    EXPECT_EQ((*fields)[0].Group, c.group) << c.name;
    EXPECT_EQ((*fields)[0].Kind, c.kind) << c.name;
  }
}

}  // namespace
}  // namespace plim::theme
