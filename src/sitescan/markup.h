// Small helpers shared by the scans of authoring markup in templates.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "html/tokenizer.h"

namespace plim::sitescan::markup {

// Elements that never have content or an end tag.
bool is_void(std::string_view name);

// True when `name` is one of `names`.
bool one_of(std::string_view name, std::span<const std::string_view> names);
inline bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return one_of(name, std::span<const std::string_view>(names.begin(), names.size()));
}

// Whether a scan of `text` can meet `word` (lower-case ASCII letters) in a tag or attribute
// name, an attribute value or text: true when `text` holds it in any letter case, or holds a
// numeric character reference to an ASCII letter (attribute values are decoded, so such a
// reference could spell it). False lets a scan that looks only for `word` skip tokenizing.
bool may_mention(std::string_view text, std::string_view word);

// Multisnip and field names: a lower-case ASCII letter, then up to 39 lower-case letters,
// digits or "_".
bool valid_field_name(std::string_view name);

// The stack of open elements of a scan, with a count of the open elements of each name and
// of each flag bit, so that what a scan asks of every token (is a script open? is this inside
// a snip?) costs no walk of the stack, and a template nested thousands deep scans in linear
// time. Frame is a struct with a `std::string tag` and a `uint8_t flags` member.
template <class Frame>
class OpenElements {
 public:
  void push(Frame f) {
    ++names_[f.tag];
    for (size_t b = 0; b < flagged_.size(); ++b) {
      if ((f.flags & (1u << b)) != 0) ++flagged_[b];
    }
    frames_.push_back(std::move(f));
  }
  // How many elements named `name` are open.
  [[nodiscard]] size_t count(std::string_view name) const {
    auto it = names_.find(name);
    return it == names_.end() ? 0 : it->second;
  }
  [[nodiscard]] bool any(std::initializer_list<std::string_view> names) const {
    for (std::string_view n : names) {
      if (count(n) != 0) return true;
    }
    return false;
  }
  // How many open elements carry flag bit `bit`.
  [[nodiscard]] size_t flagged(unsigned bit) const { return flagged_[bit]; }
  // The position (1 for the outermost) of the innermost open element named `name`, or 0 when
  // none is open. Walks down only as far as that element.
  [[nodiscard]] size_t find(std::string_view name) const {
    if (count(name) == 0) return 0;
    size_t i = frames_.size();
    while (frames_[i - 1].tag != name) --i;
    return i;
  }
  // Closes the element at position `i` (1-based) and every element inside it.
  void close_from(size_t i) {
    while (frames_.size() >= i && !frames_.empty()) {
      const Frame& f = frames_.back();
      if (auto it = names_.find(f.tag); it != names_.end() && --it->second == 0) names_.erase(it);
      for (size_t b = 0; b < flagged_.size(); ++b) {
        if ((f.flags & (1u << b)) != 0) --flagged_[b];
      }
      frames_.pop_back();
    }
  }
  [[nodiscard]] const std::vector<Frame>& frames() const { return frames_; }
  [[nodiscard]] bool empty() const { return frames_.empty(); }
  [[nodiscard]] size_t size() const { return frames_.size(); }
  [[nodiscard]] const Frame& back() const { return frames_.back(); }

 private:
  std::vector<Frame> frames_;
  std::map<std::string, size_t, std::less<>> names_;
  std::array<size_t, 8> flagged_{};
};

// A frame that holds only its tag name.
struct NamedFrame {
  std::string tag;
  uint8_t flags = 0;
};

// Tokenizer options of the scans: every attribute as written, repeated names included.
inline html::TokenizerOptions scan_options() {
  html::TokenizerOptions o;
  o.keep_duplicate_attributes = true;
  return o;
}

// Tokenizes `text` with scan_options() and hands every text token to s.text(t), every start
// or self-closing tag to s.tag(t) and every end tag to s.end_tag(t) (each returns Status);
// comments and doctypes are skipped. The first error ends the walk and is returned.
template <class Scanner>
Status scan_tokens(std::string_view text, Scanner& s) {
  html::Tokenizer tok(text, scan_options());
  for (html::Token t = tok.next(); t.kind != html::TokenKind::end_of_input; t = tok.next()) {
    Status st;
    switch (t.kind) {
      case html::TokenKind::text:
        st = s.text(t);
        break;
      case html::TokenKind::start_tag:
      case html::TokenKind::self_closing_tag:
        st = s.tag(t);
        break;
      case html::TokenKind::end_tag:
        st = s.end_tag(t);
        break;
      default:
        break;
    }
    if (!st) return st;
  }
  return {};
}

}  // namespace plim::sitescan::markup
