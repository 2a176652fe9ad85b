/*
 * Parses fragments and documents and compares what serialize and serialize_children write back. It
 * checks which characters are escaped in text versus attribute values, and that void elements get
 * no end tag. It also checks that raw-text content stays literal, that implied end tags are
 * written out, and that foreign elements keep their name case. serialize includes the node itself,
 * while serialize_children writes only its content.
 */
#include <gtest/gtest.h>

#include "html/parse.h"
#include "html/serialize.h"

namespace plim::html {
namespace {

// Round-trips html through a fragment parse in ctx. A failed parse fails the test and returns an
// empty string.
std::string reserialize(std::string_view html, std::string_view ctx = "div") {
  auto tree = parse_fragment(html, ctx);
  EXPECT_TRUE(tree.has_value());
  return tree ? serialize_children(*tree, tree->root()) : "";
}

// Text keeps quotes but escapes &, <, > and no-break spaces. Attribute values are always
// double-quoted and escape & and " but not < or >. A doctype is dropped in a fragment, and svg
// <use/> gains an explicit end tag.
TEST(Serialize, FragmentSerialisationRules) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"<p>a &amp; b &lt; c &gt; d &nbsp; \"q\" 'a'</p>",
       "<p>a &amp; b &lt; c &gt; d &nbsp; \"q\" 'a'</p>"},
      {"<img alt='a&amp;\"b\"&nbsp;<>' src=x>",
       "<img alt=\"a&amp;&quot;b&quot;&nbsp;<>\" src=\"x\">"},
      {"<br><hr/><input value=1><wbr>x", "<br><hr><input value=\"1\"><wbr>x"},
      {"<style>a > b { content: \"&amp;\" }</style>",
       "<style>a > b { content: \"&amp;\" }</style>"},
      {"<script>if (a < b) {}</script>", "<script>if (a < b) {}</script>"},
      {"<noscript><p>a&amp;</p></noscript>", "<noscript><p>a&amp;</p></noscript>"},
      {"<textarea><b>&amp;</textarea>", "<textarea>&lt;b&gt;&amp;</textarea>"},
      {"<p>unclosed<div>x", "<p>unclosed</p><div>x</div>"},
      {"<!-- c --><!DOCTYPE html>x", "<!-- c -->x"},
      {"<svg viewBox=\"0 0 1 1\"><use xlink:href=\"#a\"/></svg>",
       "<svg viewBox=\"0 0 1 1\"><use xlink:href=\"#a\"></use></svg>"},
      {"<template><p>t</p></template>", "<template><p>t</p></template>"},
      {"<math><mi>x</mi></math>", "<math><mi>x</mi></math>"},
  };
  for (const auto& c : cases) EXPECT_EQ(reserialize(c.in), c.want) << c.in;
}

TEST(Serialize, OuterAndInner) {
  auto tree = parse_fragment("<ul><li>a</li><li>b</li></ul>");
  ASSERT_TRUE(tree);
  NodeId ul = (*tree)[tree->root()].first_child;
  EXPECT_EQ(serialize(*tree, ul), "<ul><li>a</li><li>b</li></ul>");
  EXPECT_EQ(serialize_children(*tree, ul), "<li>a</li><li>b</li>");
  // The document node writes no tag of its own, so serializing the root equals serializing its
  // children.
  EXPECT_EQ(serialize(*tree, tree->root()), "<ul><li>a</li><li>b</li></ul>");
}

TEST(Serialize, DocumentWithDoctype) {
  auto tree = parse_document("<!doctype html><title>x</title>");
  ASSERT_TRUE(tree);
  EXPECT_EQ(serialize(*tree, tree->root()),
            "<!DOCTYPE html><html><head><title>x</title></head><body></body></html>");
}

}  // namespace
}  // namespace plim::html
