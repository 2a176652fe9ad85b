// The html5lib tree-construction dump format ("| <p>", "|   class=\"x\"", "|     \"text\""),
// used to compare parser output with the suite.
#pragma once
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "html/tree.h"

namespace plim::html::testing {

// Appends one line per node: "| " then two spaces per depth level. Elements get an "svg " or "math
// " prefix by namespace. Their attributes follow one level deeper, sorted, with namespaced ones
// written as "prefix name". Template children sit under an extra "content" line. The document node
// writes no line, so its children start at depth 0. Recursion goes as deep as the tree.
inline void dump_node(const Tree& tree, NodeId id, int depth, std::string& out) {
  auto line = [&](int d, const std::string& s) {
    out += "| ";
    out.append(static_cast<std::size_t>(d) * 2, ' ');
    out += s;
    out += '\n';
  };
  const Node& n = tree[id];
  switch (n.kind) {
    case NodeKind::element: {
      std::string prefix = n.ns == Namespace::svg      ? "svg "
                           : n.ns == Namespace::mathml ? "math "
                                                       : "";
      line(depth, "<" + prefix + n.name + ">");
      std::vector<std::pair<std::string, std::string>> attrs;
      for (const NodeAttribute& a : n.attributes) {
        std::string name =
            a.ns == AttributeNamespace::none ? a.name : std::string(a.prefix()) + " " + a.name;
        attrs.emplace_back(name, a.value);
      }
      // The suite lists attributes in sorted order, independent of their source order.
      std::sort(attrs.begin(), attrs.end());
      for (const auto& [k, v] : attrs) line(depth + 1, k + "=\"" + v + "\"");
      int child_depth = depth + 1;
      if (n.is_element("template")) {
        line(depth + 1, "content");
        child_depth = depth + 2;
      }
      for (NodeId c : tree.children(id)) dump_node(tree, c, child_depth, out);
      break;
    }
    case NodeKind::text:
      line(depth, "\"" + n.data + "\"");
      break;
    case NodeKind::comment:
      line(depth, "<!-- " + n.data + " -->");
      break;
    case NodeKind::doctype: {
      std::string s = "<!DOCTYPE " + n.name;
      // Ids are written only if either is non-empty, and then both appear, quoted.
      if (!n.public_id.empty() || !n.system_id.empty()) {
        s += " \"" + n.public_id + "\" \"" + n.system_id + "\"";
      }
      line(depth, s + ">");
      break;
    }
    case NodeKind::document:
      for (NodeId c : tree.children(id)) dump_node(tree, c, depth, out);
      break;
  }
}

// The dump of the root's children, lines joined by "\n" without a final one.
inline std::string dump(const Tree& tree) {
  std::string out;
  dump_node(tree, tree.root(), 0, out);
  // Drops the final newline, so the result matches the suite's joined expected lines.
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace plim::html::testing
