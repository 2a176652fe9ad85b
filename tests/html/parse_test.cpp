// Fragment and document parsing into the owned tree.
#include <gtest/gtest.h>

#include "html/parse.h"
#include "html/serialize.h"
#include "html/tree_dump.h"

namespace plim::html {
namespace {

// Parses html as the children of a ctx element in namespace ns and returns the html5lib-style
// dump. A failed parse fails the current test through EXPECT_TRUE and yields an empty string, so
// the caller's comparison fails as well.
std::string fragment_dump(std::string_view html, std::string_view ctx = "div",
                          Namespace ns = Namespace::html) {
  auto tree = parse_fragment(html, ctx, ns);
  EXPECT_TRUE(tree.has_value());
  return tree ? testing::dump(*tree) : "";
}

// The context decides how content parses. A <td> survives only under tr. Under textarea the markup
// stays literal text, and the context name matches regardless of case. In svg, tag and attribute
// names are case-adjusted: Circle becomes circle and R becomes r, while ClipPath becomes clipPath.
// In the table case, text inside the table is placed before it, giving "ab".
TEST(ParseFragment, ContextDecidesHowContentParses) {
  struct Case {
    std::string html, ctx;
    Namespace ns;
    std::string want;
  } cases[] = {
      {"<p>a<b>b</p>c", "div", Namespace::html,
       "| <p>\n|   \"a\"\n|   <b>\n|     \"b\"\n| <b>\n|   \"c\""},
      {"<td>x", "tr", Namespace::html, "| <td>\n|   \"x\""},
      {"<td>x", "div", Namespace::html, "| \"x\""},
      {"<b>x</b>", "textarea", Namespace::html, "| \"<b>x</b>\""},
      {"<b>x</b>", "TEXTAREA", Namespace::html, "| \"<b>x</b>\""},
      {"<Circle R=\"1\"/>", "svg", Namespace::svg, "| <svg circle>\n|   r=\"1\""},
      {"<ClipPath/>", "svg", Namespace::svg, "| <svg clipPath>"},
      {"<My-Widget Data-X=1>t</my-widget>", "my-widget", Namespace::html,
       "| <my-widget>\n|   data-x=\"1\"\n|   \"t\""},
      {"<svg><a xlink:href=u></a></svg>", "div", Namespace::html,
       "| <svg svg>\n|   <svg a>\n|     xlink href=\"u\""},
      {"a<!--c-->b", "div", Namespace::html, "| \"a\"\n| <!-- c -->\n| \"b\""},
      {"<table>a<tr>b", "div", Namespace::html, "| \"ab\"\n| <table>\n|   <tbody>\n|     <tr>"},
      {"", "div", Namespace::html, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fragment_dump(c.html, c.ctx, c.ns), c.want) << c.html << " in " << c.ctx;
}

// Gumbo turns a numeric reference past U+10FFFF into a lone UTF-8 lead byte.
TEST(ParseFragment, OverlongNumericReferenceGivesReplacementNotBrokenUtf8) {
  // One reference past U+10FFFF sits in text. Another, unterminated, sits in an attribute value.
  // Each must become a single replacement character, both in the tree and in serialized output.
  auto tree = parse_fragment("a&#11111111111;b<p title=\"&#99999999999\">");
  ASSERT_TRUE(tree);
  // Node 0 is used as the root here, so its first child is the text node before <p>.
  EXPECT_EQ((*tree)[(*tree)[0].first_child].data,
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(serialize_children(*tree, tree->root()),
            "a\xEF\xBF\xBD"
            "b<p title=\"\xEF\xBF\xBD\"></p>");
}

// Tree construction costs time in proportion to the depth for most tags: 200000 nested divs
// took minutes. Such input is refused up front; ordinary nesting is not.
TEST(ParseFragment, RefusesPathologicalNesting) {
  // Each unit is repeated to build the input, and ok says whether the parse must succeed. Some
  // units close their predecessor or stay balanced, such as <p>, <li>, <td> and <option>. These
  // keep depth low and pass even at 50000 repeats. Nested <div>s, which <div/> still produces, and
  // misnested formatting tags grow one level per repeat and must be refused.
  struct Case {
    std::string unit;
    int repeat;
    bool ok;
  } cases[] = {
      {"<div>", 1000, true},       {"<div>", 1100, false},
      {"<div/>", 1100, false},     {"<dl><dt>", 600, false},
      {"<b></p>", 1100, false},    {"<b><div></b>", 600, false},
      {"<p>x", 50000, true},       {"<li>x", 50000, true},
      {"<tr><td>x", 50000, true},  {"<td>x", 50000, true},
      {"<p><b>x", 20000, true},    {"<b><span>x</b></span>", 20000, true},
      {"<option>x", 50000, true},  {"<select><option>", 20000, true},
      {"<h1>x<h2>y", 20000, true},
  };
  for (const auto& c : cases) {
    std::string html;
    for (int i = 0; i < c.repeat; ++i) html += c.unit;
    auto tree = parse_fragment(html);
    EXPECT_EQ(tree.has_value(), c.ok) << c.unit << " x " << c.repeat;
    if (!c.ok && !tree) {
      // Only checked when the parse was refused, so a wrong acceptance reports once, through the
      // line above.
      EXPECT_EQ(tree.error().message(), "html nesting exceeds 1024 levels");
    }
  }
}

// Reopened formatting elements multiply nodes: 45 kB gave three million elements.
TEST(ParseFragment, RefusesFormattingAmplification) {
  std::string html = "<div>";
  // Distinct attribute values stop the limit of three identical active formatting entries from
  // pruning these 300 <b>s. Each of the 3000 later <div>s would then reopen all of them.
  for (int i = 0; i < 300; ++i) html += "<b a=" + std::to_string(i) + ">";
  html += "</div>";
  for (int i = 0; i < 3000; ++i) html += "<div>x</div>";
  auto tree = parse_fragment(html);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().message(), "html input too complex to parse");
}

TEST(Tree, DeepTreesNeedNoRecursion) {
  Tree tree;
  NodeId at = tree.root();
  Node div;
  div.kind = NodeKind::element;
  div.name = "div";
  // Builds a chain 300000 elements deep. Serializing and copying it must not recurse per level.
  // Each level writes "<div>" (5 bytes) plus "</div>" (6 bytes), so the expected size is 300000 *
  // 11.
  for (int i = 0; i < 300000; ++i) at = tree.append_child(at, div);
  EXPECT_EQ(serialize_children(tree, tree.root()).size(), 300000u * 11);
  Tree copy = tree;
  EXPECT_EQ(copy.size(), tree.size());
}

TEST(ParseFragment, RefusesOversizedInput) {
  // One byte over kMaxParseInput, which the error message names as 128 MiB.
  std::string big(kMaxParseInput + 1, ' ');
  auto tree = parse_fragment(big);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().message(), "html input exceeds 128 MiB");
}

TEST(ParseDocument, DoctypeKeepsItsPlaceAmongLeadingComments) {
  // A doctype after a comment must stay in place among the document's children, not move to the
  // front.
  auto tree = parse_document("<!--a--><!DOCTYPE html><!--b--><title>t</title>x");
  ASSERT_TRUE(tree);
  EXPECT_EQ(testing::dump(*tree),
            "| <!-- a -->\n| <!DOCTYPE html>\n| <!-- b -->\n| <html>\n|   <head>\n|     <title>\n| "
            "      \"t\"\n"
            "|   <body>\n|     \"x\"");
}

TEST(ParseDocument, NoDoctype) {
  auto tree = parse_document("<p>x");
  ASSERT_TRUE(tree);
  EXPECT_EQ(testing::dump(*tree), "| <html>\n|   <head>\n|   <body>\n|     <p>\n|       \"x\"");
}

TEST(Tree, WalkVisitsInDocumentOrderAndSkipsOnRequest) {
  auto tree = parse_fragment("<p><b>x</b><i>y</i></p>z");
  ASSERT_TRUE(tree);
  // The first callback runs on entry and returns false to skip children; the second runs on exit.
  // The trace therefore starts with "<>", because the document node has an empty name. The b
  // element's text "x" is skipped, yet its exit still adds "</b>". The root emits no closing tag
  // because it is not an element.
  std::string trace;
  walk(
      *tree, tree->root(),
      [&](NodeId id) {
        const Node& n = (*tree)[id];
        trace += n.kind == NodeKind::text ? n.data : "<" + n.name + ">";
        return !n.is_element("b");
      },
      [&](NodeId id) {
        const Node& n = (*tree)[id];
        if (n.kind == NodeKind::element) trace += "</" + n.name + ">";
      });
  EXPECT_EQ(trace, "<><p><b></b><i>y</i></p>z");
  const Node& p = (*tree)[(*tree)[0].first_child];
  // attr returns nullptr for an attribute the element lacks.
  EXPECT_EQ(p.attr("class"), nullptr);
}

}  // namespace
}  // namespace plim::html
