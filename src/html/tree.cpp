/*
 * Stores an HTML tree as one vector of nodes addressed by NodeId, with index 0 created by the
 * constructor as the root. append_child links each new node under its parent through parent, child
 * and sibling indices, and the attribute helpers give namespaced names and plain-name lookups.
 */
#include "html/tree.h"

namespace plim::html {

std::string_view NodeAttribute::prefix() const {
  switch (ns) {
    case AttributeNamespace::xlink:
      return "xlink";
    case AttributeNamespace::xml:
      return "xml";
    case AttributeNamespace::xmlns:
      return "xmlns";
    case AttributeNamespace::none:
      break;
  }
  return "";
}

std::string NodeAttribute::qualified_name() const {
  // The xmlns declaration itself stays bare; other namespaced names get a prefix, e.g. xlink with
  // "href" gives "xlink:href".
  if (ns == AttributeNamespace::none || (ns == AttributeNamespace::xmlns && name == "xmlns")) {
    return name;
  }
  std::string out(prefix());
  out += ':';
  out += name;
  return out;
}

const std::string* Node::attr(std::string_view n) const {
  for (const NodeAttribute& a : attributes) {
    // Only attributes without a namespace match; the first match wins, and nullptr means none.
    if (a.ns == AttributeNamespace::none && a.name == n) return &a.value;
  }
  return nullptr;
}

Tree::Tree() { nodes_.emplace_back(); }

NodeId Tree::append_child(NodeId parent, Node node) {
  // The new id is the vector size before push_back; links are set through indices, incoming child
  // and sibling fields are overwritten, and parent must already exist.
  auto id = static_cast<NodeId>(nodes_.size());
  node.parent = parent;
  node.first_child = node.last_child = node.next_sibling = kNoNode;
  node.prev_sibling = nodes_[parent].last_child;
  if (node.prev_sibling != kNoNode) {
    nodes_[node.prev_sibling].next_sibling = id;
  } else {
    nodes_[parent].first_child = id;
  }
  nodes_[parent].last_child = id;
  nodes_.push_back(std::move(node));
  return id;
}

}  // namespace plim::html
