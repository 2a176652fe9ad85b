#include "html/gumbo_convert.h"

#include <cstring>
#include <vector>

#include "html/tokenizer.h"

namespace plim::html::detail {
namespace {

Namespace to_namespace(GumboNamespaceEnum ns) {
  switch (ns) {
    case GUMBO_NAMESPACE_SVG:
      return Namespace::svg;
    case GUMBO_NAMESPACE_MATHML:
      return Namespace::mathml;
    case GUMBO_NAMESPACE_HTML:
      break;
  }
  return Namespace::html;
}

AttributeNamespace to_attr_namespace(GumboAttributeNamespaceEnum ns) {
  switch (ns) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
      return AttributeNamespace::xlink;
    case GUMBO_ATTR_NAMESPACE_XML:
      return AttributeNamespace::xml;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      return AttributeNamespace::xmlns;
    case GUMBO_ATTR_NAMESPACE_NONE:
      break;
  }
  return AttributeNamespace::none;
}

// Gumbo can emit broken UTF-8 (a numeric reference past U+10FFFF such as "&#11111111111"
// comes out as a lone lead byte). Each invalid sequence becomes U+FFFD, which is also what
// the tree construction rules give for such references. A lone byte is replaced at a time.
std::string valid_utf8(const char* s) {
  std::string_view in(s);
  std::string out;
  std::size_t i = 0;
  std::size_t done = 0;
  bool changed = false;
  while (i < in.size()) {
    auto c = static_cast<unsigned char>(in[i]);
    std::size_t len = c < 0x80                   ? 1
                      : (c >= 0xC2 && c <= 0xDF) ? 2
                      : (c >= 0xE0 && c <= 0xEF) ? 3
                      : (c >= 0xF0 && c <= 0xF4) ? 4
                                                 : 0;
    bool ok = len > 0 && i + len <= in.size();
    for (std::size_t k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
    if (ok && len >= 3) {
      auto c1 = static_cast<unsigned char>(in[i + 1]);
      if (c == 0xE0) ok = c1 >= 0xA0;
      if (c == 0xED) ok = c1 < 0xA0;
      if (c == 0xF0) ok = c1 >= 0x90;
      if (c == 0xF4) ok = c1 < 0x90;
    }
    if (ok) {
      i += len;
      continue;
    }
    out.append(in.data() + done, i - done);
    out += "\xEF\xBF\xBD";
    done = ++i;
    changed = true;
  }
  if (!changed) return std::string(in);
  out.append(in.data() + done, in.size() - done);
  return out;
}

// The element's local name. Gumbo names only the tags it knows; others come from the source
// text of the start tag, lower-cased as the tokenizer does. SVG names get their adjusted case.
std::string element_name(const GumboElement& e) {
  std::string name;
  if (e.tag != GUMBO_TAG_UNKNOWN) {
    name = gumbo_normalized_tagname(e.tag);
  } else {
    GumboStringPiece piece = e.original_tag;
    if (piece.data != nullptr && piece.length > 0) gumbo_tag_from_original_text(&piece);
    for (std::size_t i = 0; i < piece.length; ++i) {
      char c = piece.data[i];
      if (c == '\0') {
        name += "\xEF\xBF\xBD";
      } else {
        name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      }
    }
  }
  if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
    GumboStringPiece piece{name.data(), name.size()};
    if (const char* adjusted = gumbo_normalize_svg_tagname(&piece)) name = adjusted;
  }
  return name;
}

Node element_node(const GumboElement& e) {
  Node n;
  n.kind = NodeKind::element;
  n.ns = to_namespace(e.tag_namespace);
  n.name = element_name(e);
  n.attributes.reserve(e.attributes.length);
  for (unsigned i = 0; i < e.attributes.length; ++i) {
    const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
    NodeAttribute attr{to_attr_namespace(a->attr_namespace), valid_utf8(a->name),
                       valid_utf8(a->value)};
    // xml:base is no longer an adjusted foreign attribute; it stays a plain attribute name.
    if (attr.ns == AttributeNamespace::xml && attr.name == "base") {
      attr.ns = AttributeNamespace::none;
      attr.name = "xml:base";
    }
    n.attributes.push_back(std::move(attr));
  }
  return n;
}

// Appends one non-element child; text joins a text node right before it.
void append_leaf(const GumboNode& g, Tree& tree, NodeId parent) {
  if (g.type == GUMBO_NODE_COMMENT) {
    Node n;
    n.kind = NodeKind::comment;
    n.data = valid_utf8(g.v.text.text);
    tree.append_child(parent, std::move(n));
    return;
  }
  NodeId last = tree[parent].last_child;
  if (last != kNoNode && tree[last].kind == NodeKind::text) {
    tree[last].data += valid_utf8(g.v.text.text);
    return;
  }
  Node n;
  n.kind = NodeKind::text;
  n.data = valid_utf8(g.v.text.text);
  tree.append_child(parent, std::move(n));
}

const GumboVector& children_of(const GumboNode& g) {
  return g.type == GUMBO_NODE_DOCUMENT ? g.v.document.children : g.v.element.children;
}

// Where the doctype starts: the first token that is not a comment or white space.
std::size_t doctype_offset(std::string_view html) {
  Tokenizer tz(html);
  for (;;) {
    Token t = tz.next();
    if (t.kind == TokenKind::comment) continue;
    if (t.kind == TokenKind::text && t.text.find_first_not_of(" \t\n\f") == std::string_view::npos)
      continue;
    return t.offset;
  }
}

}  // namespace

void convert_children(const GumboNode& from, Tree& tree, NodeId to) {
  struct Frame {
    const GumboNode* node;
    unsigned next;
    NodeId id;
  };
  std::vector<Frame> stack{{&from, 0, to}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    const GumboVector& kids = children_of(*f.node);
    if (f.next >= kids.length) {
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(kids.data[f.next++]);
    NodeId parent = f.id;
    if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) {
      NodeId id = tree.append_child(parent, element_node(child->v.element));
      stack.push_back({child, 0, id});  // `f` is not used after this
    } else if (child->type != GUMBO_NODE_DOCUMENT) {
      append_leaf(*child, tree, parent);
    }
  }
}

void convert_document(const GumboNode& document, std::string_view html, Tree& tree) {
  const GumboDocument& doc = document.v.document;
  if (!doc.has_doctype) {
    convert_children(document, tree, tree.root());
    return;
  }
  Node dt;
  dt.kind = NodeKind::doctype;
  dt.name = doc.name != nullptr ? doc.name : "";
  dt.public_id = doc.public_identifier != nullptr ? doc.public_identifier : "";
  dt.system_id = doc.system_identifier != nullptr ? doc.system_identifier : "";
  // Comments before the doctype stay before it; Gumbo keeps the doctype outside its children.
  std::size_t at = doctype_offset(html);
  GumboNode holder = document;
  GumboVector before = doc.children;
  unsigned split = 0;
  while (split < before.length) {
    const auto* c = static_cast<const GumboNode*>(before.data[split]);
    if (c->type != GUMBO_NODE_COMMENT || c->v.text.start_pos.offset >= at) break;
    ++split;
  }
  before.length = split;
  holder.v.document.children = before;
  convert_children(holder, tree, tree.root());
  tree.append_child(tree.root(), std::move(dt));
  GumboVector after = doc.children;
  after.data += split;
  after.length -= split;
  holder.v.document.children = after;
  convert_children(holder, tree, tree.root());
}

}  // namespace plim::html::detail
