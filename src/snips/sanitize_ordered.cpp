// A sanitising pass without a tree, for the markup that editors and pasted documents send.
//
// Tree construction mostly builds elements in the order their tags come: a start tag opens an
// element, an end tag or an implied closing (a paragraph closed by a block, a list item by the
// next one, a heading by a heading) pops open elements. While that holds, the sanitised text
// can be written as the tokens arrive: the start tag of a kept element when it opens, its end
// tag when it is popped, text escaped. The pass replays the tokens on a stack of open elements
// with those rules and gives up, leaving the input to the full parser, wherever the tree
// would leave token order or the parser would treat the input differently:
//
//   - a tag outside the elements of the table below (tables, forms, scripts, raw-text and
//     foreign elements, anything unknown);
//   - a formatting element leaving the stack other than by its own end tag while it is the
//     current element (then the parser would reopen it or move elements: the adoption
//     agency), and a link opened inside a link;
//   - a NUL or invalid UTF-8 anywhere; in text or in an attribute of a kept element, the
//     characters the parser replaces or drops (other controls, noncharacters) and replacement
//     characters (Gumbo decodes some invalid character references differently);
//   - a repeated attribute name (Gumbo then loses the value of the attribute after a repeated
//     one written without a value), and more than kMaxAttributes attributes on one tag;
//   - an end tag that the parser ignores although its element is open (a special element in
//     between, a list in between a list item), a heading end tag that would close another
//     heading, a rule inside a paragraph, a list item the parser would find differently from
//     the nesting estimate, and nesting deeper than kMaxDepth. Under these rules the parser's
//     nesting estimate follows this stack, so input taken here is never one it refuses.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "html/escape.h"
#include "html/tokenizer.h"
#include "snips/sanitize_impl.h"

namespace plim::snips::detail {
namespace {

// Deeper input goes to the full parser (whose depth estimate counts formatting elements twice:
// kMaxDepth keeps it far below its limit).
constexpr size_t kMaxDepth = 256;

// Tags with more attributes go to the full parser, which cuts them down first; the check for
// repeated names here is quadratic.
constexpr size_t kMaxAttributes = 32;

bool repeated_names(std::span<const html::Attribute> attrs) {
  for (size_t i = 0; i < attrs.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (attrs[i].name == attrs[j].name) return true;
    }
  }
  return false;
}

// How tree construction treats a start tag, for the elements the pass follows.
enum class Kind : unsigned char {
  block,        // closes an open paragraph: p, div, blockquote, ol, ul
  heading,      // h1-h6: closes a paragraph, and a heading that is the current element
  pre,          // closes a paragraph; a line feed right after the start tag is dropped
  list_item,    // closes the open list item it reaches, and a paragraph
  rule,         // hr: closes a paragraph; void
  void_inline,  // br, img: void
  link,         // a: formatting; never inside another link
  formatting,   // b, code, em, i, s, small, strong, u
  phrase,       // span, del, mark, sub, sup: ordinary elements
};

// The elements the pass follows. Whether one is written out or unwrapped (its children
// written) is the sanitiser's own rule, `kept`: div and img are unwrapped.
struct Element {
  std::string_view name;
  Kind kind;
};

constexpr std::array<Element, 30> kElements = {{
    {"a", Kind::link},         {"b", Kind::formatting},      {"blockquote", Kind::block},
    {"br", Kind::void_inline}, {"code", Kind::formatting},   {"del", Kind::phrase},
    {"div", Kind::block},      {"em", Kind::formatting},     {"h1", Kind::heading},
    {"h2", Kind::heading},     {"h3", Kind::heading},        {"h4", Kind::heading},
    {"h5", Kind::heading},     {"h6", Kind::heading},        {"hr", Kind::rule},
    {"i", Kind::formatting},   {"img", Kind::void_inline},   {"li", Kind::list_item},
    {"mark", Kind::phrase},    {"ol", Kind::block},          {"p", Kind::block},
    {"pre", Kind::pre},        {"s", Kind::formatting},      {"small", Kind::formatting},
    {"span", Kind::phrase},    {"strong", Kind::formatting}, {"sub", Kind::phrase},
    {"sup", Kind::phrase},     {"u", Kind::formatting},      {"ul", Kind::block},
}};

const Element* find_element(std::string_view name) {
  for (const Element& e : kElements) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

const Element* const kParagraph = find_element("p");
const Element* const kListItem = find_element("li");

bool formatting(const Element& e) { return e.kind == Kind::link || e.kind == Kind::formatting; }

// Special elements stop the search for an open list item and the search an unknown end tag
// makes for its element. Of the elements that can be open here, these are the special ones.
bool special(const Element& e) {
  return e.kind == Kind::block || e.kind == Kind::heading || e.kind == Kind::pre ||
         e.kind == Kind::list_item;
}

bool list(const Element& e) { return e.name == "ol" || e.name == "ul"; }

// Whether decoded text reaches Gumbo's tree as the tokenizer gave it. A replacement character
// may stand for a character reference that Gumbo decodes differently (one whose number
// overflows), so text holding one goes to the tree.
bool read_as_is(std::string_view decoded) {
  return plain_characters(decoded) && decoded.find("\xEF\xBF\xBD") == std::string_view::npos;
}

class Pass {
 public:
  explicit Pass(std::string& out) : out_(out) {}

  // Each returns false when the input must go to the full parser.
  bool start(const html::Token& t) {
    skip_line_feed_ = false;
    const Element* e = find_element(t.name);
    if (e == nullptr || t.attributes.size() > kMaxAttributes || repeated_names(t.attributes))
      return false;
    switch (e->kind) {
      case Kind::block:
      case Kind::pre:
        if (!close_paragraph()) return false;
        break;
      case Kind::heading:
        if (!close_paragraph()) return false;
        if (!open_.empty() && open_.back()->kind == Kind::heading && !pop_implied()) return false;
        break;
      case Kind::list_item:
        if (!close_list_item() || !close_paragraph()) return false;
        break;
      case Kind::rule:
        if (paragraphs_ > 0) return false;
        return write_start(*e, t);
      case Kind::void_inline:
        return write_start(*e, t);
      case Kind::link:
        if (links_ > 0) return false;
        break;
      case Kind::formatting:
      case Kind::phrase:
        break;
    }
    if (open_.size() >= kMaxDepth || !write_start(*e, t)) return false;
    open_.push_back(e);
    paragraphs_ += e == kParagraph;
    links_ += e->kind == Kind::link;
    empty_pre_ = skip_line_feed_ = e->kind == Kind::pre;
    return true;
  }

  bool end(const html::Token& t) {
    skip_line_feed_ = false;
    const Element* e = find_element(t.name);
    // An end tag of br reads as a start tag.
    if (e == nullptr || e->name == "br") return false;
    switch (e->kind) {
      case Kind::block:
      case Kind::pre:
        if (e == kParagraph) {
          if (paragraphs_ == 0) {  // the parser opens an empty paragraph and closes it
            out_ += "<p></p>";
            empty_pre_ = false;
            return true;
          }
          return close_paragraph();
        }
        if (!is_open(e)) return true;  // ignored
        return generate_implied_end_tags(nullptr) && pop_to(e);
      case Kind::heading:
        return end_heading(*e);
      case Kind::list_item:
        return end_list_item();
      case Kind::link:
      case Kind::formatting:
        if (!open_.empty() && open_.back() == e) return pop();
        return !is_open(e);  // not open: ignored; open deeper: the adoption agency
      case Kind::phrase:
      case Kind::rule:
      case Kind::void_inline:
        return end_other(e);
    }
    return false;
  }

  bool text(const html::Token& t) {
    std::string_view s = t.text;
    if (s.empty()) return true;  // only dropped bytes ("</>"): no token for the parser
    if (skip_line_feed_ && s.starts_with('\n')) s.remove_prefix(1);
    skip_line_feed_ = false;
    if (s.empty()) return true;
    if (!read_as_is(s)) return false;
    // The parser drops a line feed right after <pre>; writing one more keeps a leading line
    // feed of the content when the output is parsed again.
    if (empty_pre_ && s.starts_with('\n')) out_ += '\n';
    empty_pre_ = false;
    html::escape_to(out_, s);
    return true;
  }

  // Comments are dropped, but they are nodes: text after one is not the first child of a pre.
  void comment() { skip_line_feed_ = empty_pre_ = false; }

  // A doctype is ignored: no node, but it is the token after a pre's start tag.
  void doctype() { skip_line_feed_ = false; }

  void finish() {
    while (!open_.empty()) write_end(*take());
  }

 private:
  bool write_start(const Element& e, const html::Token& t) {
    empty_pre_ = false;
    if (!kept(e.name)) return true;
    attrs_.clear();
    for (const html::Attribute& a : t.attributes) {
      if (!read_as_is(a.value)) return false;
      attrs_.push_back({a.name, a.value});
    }
    open_tag(out_, e.name, attrs_);
    return true;
  }

  void write_end(const Element& e) {
    if (!kept(e.name)) return;
    out_ += "</";
    out_ += e.name;
    out_ += '>';
  }

  const Element* take() {
    const Element* e = open_.back();
    open_.pop_back();
    paragraphs_ -= e == kParagraph;
    links_ -= e->kind == Kind::link;
    empty_pre_ = false;
    return e;
  }

  // Pops the current element by its own end tag.
  bool pop() {
    write_end(*take());
    return true;
  }

  // Pops the current element for any other reason; a formatting element would stay in the
  // parser's list of active formatting elements and be reopened later.
  bool pop_implied() {
    if (formatting(*open_.back())) return false;
    return pop();
  }

  bool pop_to(const Element* e) {
    while (!open_.empty()) {
      bool last = open_.back() == e;
      if (!pop_implied()) return false;
      if (last) return true;
    }
    return true;
  }

  [[nodiscard]] bool is_open(const Element* e) const {
    return std::find(open_.begin(), open_.end(), e) != open_.end();
  }

  // Pops list items and paragraphs while one is the current element, except `keep`.
  bool generate_implied_end_tags(const Element* keep) {
    while (!open_.empty() && open_.back() != keep &&
           (open_.back()->kind == Kind::list_item || open_.back() == kParagraph)) {
      if (!pop_implied()) return false;
    }
    return true;
  }

  bool close_paragraph() {
    if (paragraphs_ == 0) return true;
    return generate_implied_end_tags(kParagraph) && pop_to(kParagraph);
  }

  // A list item start tag closes the open list item that tree construction reaches from the
  // current element without passing another special element (div and p are passed). The
  // nesting estimate searches up to the nearest list instead; where the two would differ the
  // pass gives up.
  bool close_list_item() {
    const Element* found = nullptr;
    bool stopped = false;
    const Element* estimated = nullptr;
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
      const Element* e = *it;
      if (e->kind == Kind::list_item) {
        if (!stopped) found = e;
        estimated = e;
        break;
      }
      if (list(*e)) break;
      if (special(*e) && e->name != "div" && e != kParagraph) stopped = true;
    }
    if (found != estimated) return false;
    if (found == nullptr) return true;
    return generate_implied_end_tags(found) && pop_to(found);
  }

  bool end_list_item() {
    bool in_scope = false;
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
      if ((*it)->kind == Kind::list_item) {
        in_scope = true;
        break;
      }
      if (list(**it)) break;
    }
    if (!in_scope) return !is_open(kListItem);  // ignored, unless the estimate would pop it
    return generate_implied_end_tags(kListItem) && pop_to(kListItem);
  }

  // A heading end tag closes the nearest open heading of any level; the estimate only closes
  // one of its own level.
  bool end_heading(const Element& e) {
    auto it = std::find_if(open_.rbegin(), open_.rend(),
                           [](const Element* o) { return o->kind == Kind::heading; });
    if (it == open_.rend()) return true;  // ignored
    if (*it != &e) return false;
    return generate_implied_end_tags(nullptr) && pop_to(&e);
  }

  // Any other end tag pops to its element unless a special element comes first.
  bool end_other(const Element* e) {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
      if (*it == e) return pop_to(e);
      if (special(**it)) return !is_open(e);  // ignored, unless the estimate would pop it
    }
    return true;  // not open: ignored
  }

  std::string& out_;
  std::vector<const Element*> open_;
  size_t paragraphs_ = 0;
  size_t links_ = 0;
  bool skip_line_feed_ = false;  // the last token was a pre's start tag
  bool empty_pre_ = false;       // the current element is a pre without children so far
  std::vector<AttrView> attrs_;
};

}  // namespace

std::optional<std::string> ordered_pass(std::string_view html) {
  // Gumbo reads a NUL inside a tag differently from the tokenizer (it can drop it from an
  // attribute name), and invalid UTF-8 is replaced before tokenizing.
  if (!valid_utf8(html) || html.find('\0') != std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(html.size() + html.size() / 8);
  Pass pass(out);
  html::Tokenizer tok(html, {.keep_duplicate_attributes = true});
  for (html::Token t = tok.next(); t.kind != html::TokenKind::end_of_input; t = tok.next()) {
    bool ok = true;
    switch (t.kind) {
      case html::TokenKind::text:
        ok = pass.text(t);
        break;
      case html::TokenKind::start_tag:
      case html::TokenKind::self_closing_tag:
        ok = pass.start(t);
        break;
      case html::TokenKind::end_tag:
        ok = pass.end(t);
        break;
      case html::TokenKind::comment:
        pass.comment();
        break;
      case html::TokenKind::doctype:
      case html::TokenKind::end_of_input:
        pass.doctype();
        break;
    }
    if (!ok) return std::nullopt;
  }
  pass.finish();
  return out;
}

}  // namespace plim::snips::detail
