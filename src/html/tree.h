// An owned HTML tree: what parse_fragment() and parse_document() return and serialize()
// writes. It holds plain values only (no parser types), so callers walk and rewrite it freely.
//
// Nodes live in one vector and link by NodeId (parent, first/last child, siblings), so a tree
// of any depth is built, walked, copied and destroyed without recursion. Node 0 is the root:
// a document node whose children are the document's top-level nodes or, for a fragment, the
// fragment's nodes. The contents of a <template> are the children of its element. A Tree is a
// value: copyable, movable, safe to read from several threads.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plim::html {

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = UINT32_MAX;

enum class NodeKind : std::uint8_t { document, element, text, comment, doctype };
enum class Namespace : std::uint8_t { html, svg, mathml };

// The namespace of a foreign attribute (xlink:href, xml:lang, xmlns:xlink); none for the rest.
enum class AttributeNamespace : std::uint8_t { none, xlink, xml, xmlns };

struct NodeAttribute {
  AttributeNamespace ns = AttributeNamespace::none;
  std::string name;  // local name: lower-case, or the adjusted case of SVG/MathML attributes
  std::string value;

  // "xlink", "xml", "xmlns" or "".
  [[nodiscard]] std::string_view prefix() const;
  // The name as written in markup: prefix ":" name, or name ("xmlns" stays "xmlns").
  [[nodiscard]] std::string qualified_name() const;
};

struct Node {
  NodeKind kind = NodeKind::document;
  Namespace ns = Namespace::html;  // elements
  // element: local name (HTML lower-case; SVG in its adjusted case, e.g. "foreignObject");
  // doctype: its name.
  std::string name;
  std::string data;                  // text: the characters (references decoded); comment: its data
  std::string public_id, system_id;  // doctype
  std::vector<NodeAttribute> attributes;  // elements, in source order

  NodeId parent = kNoNode;
  NodeId first_child = kNoNode;
  NodeId last_child = kNoNode;
  NodeId prev_sibling = kNoNode;
  NodeId next_sibling = kNoNode;

  [[nodiscard]] bool is_element(std::string_view n, Namespace in = Namespace::html) const {
    return kind == NodeKind::element && ns == in && name == n;
  }
  // The value of the first attribute without namespace named `n`, or nullptr.
  [[nodiscard]] const std::string* attr(std::string_view n) const;
};

class Tree {
 public:
  Tree();  // a tree holding only the root document node

  [[nodiscard]] NodeId root() const { return 0; }
  [[nodiscard]] const Node& operator[](NodeId id) const { return nodes_[id]; }
  [[nodiscard]] Node& operator[](NodeId id) { return nodes_[id]; }
  [[nodiscard]] std::size_t size() const { return nodes_.size(); }

  // Appends `node` (its links are ignored) as the last child of `parent`; returns its id.
  NodeId append_child(NodeId parent, Node node);

  // The children of a node, for range-for: `for (NodeId c : tree.children(id))`.
  class ChildRange {
   public:
    class iterator {
     public:
      iterator(const Tree* t, NodeId id) : t_(t), id_(id) {}
      NodeId operator*() const { return id_; }
      iterator& operator++() {
        id_ = (*t_)[id_].next_sibling;
        return *this;
      }
      bool operator==(const iterator& o) const { return id_ == o.id_; }

     private:
      const Tree* t_;
      NodeId id_;
    };
    ChildRange(const Tree* t, NodeId first) : t_(t), first_(first) {}
    [[nodiscard]] iterator begin() const { return {t_, first_}; }
    [[nodiscard]] iterator end() const { return {t_, kNoNode}; }

   private:
    const Tree* t_;
    NodeId first_;
  };
  [[nodiscard]] ChildRange children(NodeId id) const { return {this, nodes_[id].first_child}; }

 private:
  std::vector<Node> nodes_;
};

// Visits the subtree of `start` in document order without recursion: enter(id) before a
// node's children, leave(id) after them. enter returns false to skip the node's children
// (leave is still called for it).
template <class Enter, class Leave>
void walk(const Tree& tree, NodeId start, Enter&& enter, Leave&& leave) {
  NodeId id = start;
  for (;;) {
    if (enter(id) && tree[id].first_child != kNoNode) {
      id = tree[id].first_child;
      continue;
    }
    for (;;) {
      leave(id);
      if (id == start) return;
      if (tree[id].next_sibling != kNoNode) {
        id = tree[id].next_sibling;
        break;
      }
      id = tree[id].parent;
    }
  }
}

}  // namespace plim::html
