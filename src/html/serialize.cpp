/*
 * Writes a Tree back as HTML text in one walk from the given node. serialize_to gives walk two
 * callbacks. enter writes the opening form of each node and returns whether its children follow.
 * leave writes the end tag of each non-void element. Text goes through escape_with unless its
 * parent is a raw-text element. serialize and serialize_children only choose where the walk starts
 * and own the output string.
 */
#include "html/serialize.h"

#include <array>

namespace plim::html {
namespace {

// Only HTML-namespace elements count, so text inside an svg style element is still escaped. A text
// node with no parent never reaches this check.
bool is_raw_text_parent(const Node& n) {
  if (n.kind != NodeKind::element || n.ns != Namespace::html) return false;
  static constexpr std::array<std::string_view, 7> kRaw = {
      "style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext"};
  for (std::string_view r : kRaw) {
    if (n.name == r) return true;
  }
  return false;
}

// Escapes with `table` deciding the ASCII replacements; U+00A0 (C2 A0) is always "&nbsp;".
template <class Table>
void escape_with(std::string& out, std::string_view s, Table&& table) {
  // start is the first byte not yet copied. Unchanged runs are appended in one piece when a
  // replacement is found or at the end. For example, "a<b" appends "a", then "&lt;", then "b".
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char* rep = nullptr;
    std::size_t width = 1;
    // The two-byte no-break space is checked before the table. A lone C2 byte, or C2 followed by
    // any other byte, goes to the table, and neither table replaces it.
    if (s[i] == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') {
      rep = "&nbsp;";
      width = 2;
    } else {
      rep = table(s[i]);
    }
    if (rep == nullptr) continue;
    out.append(s.data() + start, i - start);
    out += rep;
    // Together with the loop's ++i, this skips the A0 byte of a no-break space, so start lands
    // just after the replaced sequence.
    i += width - 1;
    start = i + 1;
  }
  out.append(s.data() + start, s.size() - start);
}

void open_tag(std::string& out, const Node& n) {
  out += '<';
  out += n.name;
  for (const NodeAttribute& a : n.attributes) {
    out += ' ';
    // Attributes without a namespace are written by their bare name; the others are written
    // through qualified_name.
    if (a.ns == AttributeNamespace::none) {
      out += a.name;
    } else {
      out += a.qualified_name();
    }
    out += "=\"";
    escape_attribute_to(out, a.value);
    out += '"';
  }
  out += '>';
}

}  // namespace

// The comparison is exact and case-sensitive, so "BR" is not matched.
bool is_void_element(std::string_view name) {
  static constexpr std::array<std::string_view, 18> kVoid = {
      "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr",
      "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"};
  for (std::string_view v : kVoid) {
    if (name == v) return true;
  }
  return false;
}

void escape_text_to(std::string& out, std::string_view s) {
  escape_with(out, s, [](char c) -> const char* {
    switch (c) {
      case '&':
        return "&amp;";
      case '<':
        return "&lt;";
      case '>':
        return "&gt;";
      default:
        return nullptr;
    }
  });
}

void escape_attribute_to(std::string& out, std::string_view s) {
  escape_with(out, s, [](char c) -> const char* {
    switch (c) {
      case '&':
        return "&amp;";
      case '"':
        return "&quot;";
      default:
        return nullptr;
    }
  });
}

void serialize_to(std::string& out, const Tree& tree, NodeId id) {
  auto enter = [&](NodeId n) {
    const Node& node = tree[n];
    switch (node.kind) {
      case NodeKind::document:
        return true;
      case NodeKind::element:
        open_tag(out, node);
        // Returning false keeps the children of a void HTML element out of the output. leave tests
        // the same condition, so no end tag is written either. The two tests must stay in step.
        return !(node.ns == Namespace::html && is_void_element(node.name));
      case NodeKind::text:
        // A text node with no parent is always escaped.
        if (node.parent != kNoNode && is_raw_text_parent(tree[node.parent])) {
          out += node.data;
        } else {
          escape_text_to(out, node.data);
        }
        return false;
      case NodeKind::comment:
        out += "<!--";
        out += node.data;
        out += "-->";
        // Comment data and the doctype name are written unchanged, without escaping.
        return false;
      case NodeKind::doctype:
        out += "<!DOCTYPE ";
        out += node.name;
        out += '>';
        return false;
    }
    return false;
  };
  auto leave = [&](NodeId n) {
    const Node& node = tree[n];
    if (node.kind != NodeKind::element) return;
    if (node.ns == Namespace::html && is_void_element(node.name)) return;
    out += "</";
    out += node.name;
    out += '>';
  };
  walk(tree, id, enter, leave);
}

std::string serialize(const Tree& tree, NodeId id) {
  std::string out;
  serialize_to(out, tree, id);
  return out;
}

std::string serialize_children(const Tree& tree, NodeId id) {
  std::string out;
  // Each child starts its own walk into the same string. Passing a document node to serialize
  // gives the same result, because enter writes nothing for it and leave ignores non-elements.
  for (NodeId c : tree.children(id)) serialize_to(out, tree, c);
  return out;
}

}  // namespace plim::html
