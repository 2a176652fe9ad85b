// Small helpers shared by the scans of authoring markup in templates.
#pragma once

#include <initializer_list>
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

// Multisnip and field names: a lower-case ASCII letter, then up to 39 lower-case letters,
// digits or "_".
bool valid_field_name(std::string_view name);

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
