// The template syntax tree that the compiler builds and the engine runs.
//
// Expressions are paths into the render data or a loop variable, literals, and calls of
// functions that the caller supplies at render time. Nodes are literal text, prints (each
// with the escaper the build chose), conditionals, loops and calls of named sub-templates.
// Nodes that can fail carry their place in the source so that build errors point at it.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "tmpl/escape.h"

namespace plim::tmpl {

// A template file as written, for error excerpts.
struct SourceFile {
  std::string name;  // relative to site/
  std::string text;  // the whole file
};

struct Loc {
  std::shared_ptr<const SourceFile> file;
  size_t offset = 0;  // byte offset in file->text
};

struct Expr {
  enum class Kind : uint8_t { Path, Literal, Call };
  Kind kind = Kind::Path;
  int slot = -1;                  // Path: -1 walks from the data root, else a loop variable
  std::vector<std::string> path;  // Path: the keys to walk (may be empty: the base itself)
  boost::json::value literal;     // Literal
  std::string func;               // Call: a name in the render-time function table
  std::vector<Expr> args;         // Call

  static Expr root(std::vector<std::string> path);
  static Expr var(int slot, std::vector<std::string> path);
  static Expr lit(boost::json::value v);
  static Expr call(std::string func, std::vector<Expr> args);
};

struct Node;
using NodeList = std::vector<Node>;

struct TextNode {
  std::string text;
  Loc loc;  // where the text starts
};
struct PrintNode {
  Expr expr;
  Escaper esc;  // set by the build
  Loc loc;
};
struct Branch {
  Expr cond;
  bool negate = false;
  NodeList body;
};
struct IfNode {
  std::vector<Branch> branches;  // if / else if ...; the first true branch runs
  NodeList else_body;
  Loc loc;
};
struct RangeNode {
  Expr over;     // an array, or nothing (no iterations)
  int slot = 0;  // the loop variable
  NodeList body;
  NodeList else_body;  // when there are no elements
  Loc loc;
};
struct CallNode {
  std::string name;  // a named sub-template, e.g. "body" for a layout's {slot}
  Loc loc;
  int target = -1;  // set by the build: the escaped tree to run
};

struct Node {
  std::variant<TextNode, PrintNode, IfNode, RangeNode, CallNode> v;
};

struct Tree {
  NodeList nodes;
  int slots = 0;  // loop variables the tree needs
};

}  // namespace plim::tmpl
