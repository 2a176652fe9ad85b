// The engine below the compiler: building from hand-made trees and running them.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "tmpl/engine.h"

namespace plim::tmpl {
namespace {

namespace json = boost::json;

// Exercises Template::build and execute directly on hand-built Trees, without parsing any template
// text. text and print wrap a string or an expression in a Node with the remaining fields
// defaulted. build takes a map of named trees, the entry name and a Mode. execute then writes into
// an output string from JSON data and a table of Functions. Build-time errors, such as a self
// call, surface from build, while an undefined function surfaces from execute.
Node text(std::string s) { return Node{TextNode{std::move(s), {}}}; }
Node print(Expr e) { return Node{PrintNode{std::move(e), {}, {}}}; }

TEST(Engine, ValueInScriptElementIsAJavaScriptLiteral) {
  Tree t;
  t.nodes = {text("<script>var a = "), print(Expr::root({"v"})), text(";</script>")};
  std::map<std::string, Tree> trees;
  trees["main"] = std::move(t);
  auto built = Template::build(std::move(trees), "main", Mode::Html);
  ASSERT_TRUE(built.has_value()) << built.error().message();
  std::string out;
  json::value data = json::parse(R"j({"v":"</script><script>alert(1)"})j");
  // Inside the script element the string becomes a JavaScript literal with <, > and / escaped, so
  // the data cannot close the element.
  ASSERT_TRUE(built->execute(data, {}, out).has_value());
  EXPECT_EQ(out,
            "<script>var a = \"\\u003c\\/script\\u003e\\u003cscript\\u003ealert(1)\";</script>");
}

TEST(Engine, UnknownFunctionFailsTheRender) {
  Tree t;
  t.nodes = {print(Expr::call("nope", {}))};
  std::map<std::string, Tree> trees;
  trees["main"] = std::move(t);
  auto built = Template::build(std::move(trees), "main", Mode::Html);
  ASSERT_TRUE(built.has_value());
  std::string out;
  auto st = built->execute(json::value(json::object{}), {}, out);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "function \"nope\" is not defined");
}

TEST(Engine, RecursiveCallIsABuildError) {
  Tree t;
  // The CallNode names its own tree, so build refuses the template before anything runs.
  t.nodes = {Node{CallNode{"main", {}, -1}}};
  std::map<std::string, Tree> trees;
  trees["main"] = std::move(t);
  auto built = Template::build(std::move(trees), "main", Mode::Html);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error().message(), "recursive template call \"main\"");
}

TEST(Engine, SafeURLSkipsTheSchemeFilterButIsNormalised) {
  Tree t;
  t.nodes = {text("<img src=\""), print(Expr::call("u", {})), text("\">")};
  std::map<std::string, Tree> trees;
  trees["main"] = std::move(t);
  auto built = Template::build(std::move(trees), "main", Mode::Html);
  ASSERT_TRUE(built.has_value());
  Functions fns;
  fns["u"] = [](std::span<const Value>) -> Result<Value> {
    return Value(SafeURL{"data:image/svg+xml;base64,AB\"C="});
  };
  std::string out;
  ASSERT_TRUE(built->execute(json::value(json::object{}), fns, out).has_value());
  // The data: scheme, which the URL filter would otherwise replace, survives because the value is
  // a SafeURL, but the quote is still encoded as %22.
  EXPECT_EQ(out, "<img src=\"data:image/svg+xml;base64,AB%22C=\">");
}

}  // namespace
}  // namespace plim::tmpl
