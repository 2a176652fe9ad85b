// Recognising sanitised text without building its tree.
//
// The check replays the tokens on a stack of open elements and accepts only sequences whose
// tree is the stack's own: every end tag closes the current element, and no start tag is one
// that tree construction would let close or move an open element (a block or list item while
// a paragraph is open, a heading right inside a heading, a list item reaching an open one, a
// link inside a link, a leading line feed in pre). Each token must be written exactly as the
// sanitiser writes it, so that writing the tree back gives the same bytes.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "html/escape.h"
#include "html/tokenizer.h"
#include "snips/sanitize_impl.h"

namespace plim::snips::detail {
namespace {

// Deeper text goes the long way, where the tree builder's own nesting limit applies.
constexpr size_t kMaxDepth = 256;

bool any_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool heading(std::string_view n) { return any_of(n, {"h1", "h2", "h3", "h4", "h5", "h6"}); }

// Start tags that close an open paragraph.
bool closes_paragraph(std::string_view n) {
  return heading(n) || any_of(n, {"p", "ul", "ol", "li", "blockquote", "pre", "hr"});
}

// The kept elements that tree construction counts as special (they stop the search for an
// open list item).
bool special(std::string_view n) {
  return heading(n) || any_of(n, {"ul", "ol", "li", "blockquote", "pre", "hr", "br"});
}

bool void_element(std::string_view n) { return n == "br" || n == "hr"; }

class Checker {
 public:
  bool start(const html::Token& t) {
    std::string_view n = t.name;
    if (t.kind != html::TokenKind::start_tag || !kept(n)) return false;
    if (paragraphs_ > 0 && closes_paragraph(n)) return false;
    if (!open_.empty() && heading(n) && heading(open_.back())) return false;
    if (n == "a" && links_ > 0) return false;
    if (n == "li") {
      for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
        if (*it == "li") return false;
        if (special(*it)) break;
      }
    }
    attrs_.clear();
    for (const html::Attribute& a : t.attributes) attrs_.push_back({a.name, a.value});
    written_.clear();
    open_tag(written_, n, attrs_);
    if (written_ != t.raw) return false;
    after_pre_ = n == "pre";
    if (void_element(n)) return true;
    if (open_.size() >= kMaxDepth) return false;
    open_.emplace_back(n);
    paragraphs_ += n == "p";
    links_ += n == "a";
    return true;
  }

  bool end(const html::Token& t) {
    after_pre_ = false;
    if (open_.empty() || open_.back() != t.name || t.raw.size() != t.name.size() + 3 ||
        t.raw.substr(2, t.name.size()) != t.name) {
      return false;
    }
    paragraphs_ -= t.name == "p";
    links_ -= t.name == "a";
    open_.pop_back();
    return true;
  }

  bool text(const html::Token& t) {
    if (after_pre_ && t.text.starts_with('\n')) return false;
    after_pre_ = false;
    written_.clear();
    html::escape_to(written_, t.text);
    return written_ == t.raw;
  }

  [[nodiscard]] bool closed() const { return open_.empty(); }

 private:
  std::vector<std::string> open_;  // names are short: no allocation each
  size_t paragraphs_ = 0;
  size_t links_ = 0;
  bool after_pre_ = false;
  std::vector<AttrView> attrs_;
  std::string written_;
};

}  // namespace

bool plain_characters(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\f') || c == 0x7f) return false;
      ++p;
      continue;
    }
    size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
    if (n == 0 || c > 0xf4 || static_cast<size_t>(end - p) < n) return false;
    char32_t cp = c & (0x7f >> n);
    for (size_t i = 1; i < n; ++i) {
      if ((p[i] & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3f);
    }
    bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    bool surrogate = cp >= 0xd800 && cp <= 0xdfff;
    bool control = cp >= 0x80 && cp <= 0x9f;
    bool nonchar = (cp >= 0xfdd0 && cp <= 0xfdef) || (cp & 0xfffe) == 0xfffe;
    if (overlong || surrogate || control || nonchar || cp > 0x10ffff) return false;
    p += n;
  }
  return true;
}

bool is_sanitized(std::string_view input) {
  if (!plain_characters(input)) return false;
  html::Tokenizer tok(input);
  Checker check;
  for (html::Token t = tok.next(); t.kind != html::TokenKind::end_of_input; t = tok.next()) {
    bool ok = false;
    switch (t.kind) {
      case html::TokenKind::text:
        ok = check.text(t);
        break;
      case html::TokenKind::start_tag:
      case html::TokenKind::self_closing_tag:
        ok = check.start(t);
        break;
      case html::TokenKind::end_tag:
        ok = check.end(t);
        break;
      default:
        break;
    }
    if (!ok) return false;
  }
  return check.closed();
}

}  // namespace plim::snips::detail
