/*
 * Turns the input into tokens one call of next at a time. next calls step until a piece of markup
 * is finished or the input ends. The begin_ and emit_ helpers collect tag, comment and doctype
 * data into buffers that are reused, while the characters before the markup build up in the text
 * buffer. An emit_ call only marks the markup as pending. next then returns the text before it
 * first and the pending token on the following call, so the raw spans stay contiguous.
 */
#include <algorithm>
#include <numeric>

#include "html/tokenizer_impl.h"

namespace plim::html {
namespace {

St to_state(ContentState s) {
  switch (s) {
    case ContentState::data:
      return St::data;
    case ContentState::rcdata:
      return St::rcdata;
    case ContentState::rawtext:
      return St::rawtext;
    case ContentState::script_data:
      return St::script_data;
    case ContentState::plaintext:
      return St::plaintext;
    case ContentState::cdata:
      return St::cdata;
  }
  // Reached only for a value outside the listed enumerators.
  return St::data;
}

// The state the content after a start tag of `name` is read in, or data.
St raw_text_state(std::string_view name) {
  // noscript is read as RAWTEXT here, although serialize.cpp escapes noscript text.
  if (name == "title" || name == "textarea") return St::rcdata;
  if (name == "script") return St::script_data;
  if (name == "plaintext") return St::plaintext;
  if (name == "style" || name == "xmp" || name == "iframe" || name == "noembed" ||
      name == "noframes" || name == "noscript") {
    return St::rawtext;
  }
  return St::data;
}

}  // namespace

const Attribute* Token::find(std::string_view attr) const {
  for (const Attribute& a : attributes) {
    // The comparison is exact, so the caller passes a lower-case name. With duplicates kept, the
    // first occurrence is still the one returned.
    if (a.name == attr) return &a;
  }
  return nullptr;
}

Tokenizer::Impl::Impl(std::string_view input, const TokenizerOptions& options)
    : in(input),
      st(to_state(options.initial_state)),
      raw_text_elements(options.raw_text_elements),
      cdata_allowed(options.cdata_allowed),
      keep_duplicates(options.keep_duplicate_attributes),
      last_start_tag(options.last_start_tag) {}

Token Tokenizer::Impl::next() {
  // The previous text token's view points into text, so the buffer is cleared only when the next
  // call begins.
  if (text_returned) {
    text.clear();
    text_returned = false;
  }
  // A markup token held back while the text before it was returned comes out now.
  if (pending != Pending::none) return build_pending();
  while (!eof && pending == Pending::none) step();
  if (pending != Pending::none) {
    // Bytes between text_start and markup_start with no decoded text (for example "</>") still
    // form a text token. The pending markup waits for the next call. For "ab<i>", the first call
    // returns text "ab" with raw bytes 0 to 2, and the second returns the tag with raw bytes 2 to
    // 5.
    if (!text.empty() || markup_start > text_start) return build_text(markup_start);
    return build_pending();
  }
  if (!text.empty() || text_start < in.size()) return build_text(in.size());
  // text_start is now the input size, so this and every later call returns end_of_input with an
  // empty raw view at the end of the input.
  Token t;
  t.offset = in.size();
  t.raw = in.substr(in.size());
  return t;
}

Token Tokenizer::Impl::build_text(std::size_t end) {
  Token t;
  t.kind = TokenKind::text;
  t.offset = text_start;
  t.raw = in.substr(text_start, end - text_start);
  t.text = text;
  // The next text token starts where this one ends, which keeps the offsets contiguous.
  text_start = end;
  text_returned = true;
  return t;
}

Token Tokenizer::Impl::build_pending() {
  Token t;
  t.offset = markup_start;
  t.raw = in.substr(markup_start, pending_end - markup_start);
  switch (pending) {
    case Pending::tag:
      t.kind = tag_kind;
      t.name = tag_name;
      t.attributes = attrs;
      break;
    case Pending::comment:
      t.kind = TokenKind::comment;
      t.text = comment_data;
      break;
    case Pending::doctype:
      t.kind = TokenKind::doctype;
      t.name = dt_name;
      t.has_name = dt_has_name;
      t.has_public_id = dt_has_public;
      t.has_system_id = dt_has_system;
      t.public_id = dt_public;
      t.system_id = dt_system;
      t.force_quirks = dt_quirks;
      break;
    case Pending::none:
      break;
  }
  // The text after the markup begins right behind its raw span.
  text_start = pending_end;
  pending = Pending::none;
  return t;
}

void Tokenizer::Impl::begin_tag(TokenKind kind) {
  tag_kind = kind;
  tag_name.clear();
  arena.clear();
  spans.clear();
}

void Tokenizer::Impl::begin_attr() {
  // Spans hold offsets rather than views because arena may reallocate as it grows. The previous
  // attribute's value ends where this attribute's name begins, so an attribute written without a
  // value gets length 0.
  if (!spans.empty()) spans.back().value_len = arena.size() - spans.back().value_off;
  spans.push_back({arena.size(), 0, 0, 0});
}

void Tokenizer::Impl::end_attr_name() {
  AttrSpan& a = spans.back();
  a.name_len = arena.size() - a.name_off;
  // The value starts where the name ends and stays empty unless value characters are appended.
  a.value_off = arena.size();
}

void Tokenizer::Impl::emit_tag() {
  pending = Pending::tag;
  pending_end = pos;
  attrs.clear();
  // End tags report no attributes, do not change last_start_tag and do not switch the content
  // state.
  if (tag_kind == TokenKind::end_tag) return;
  // Close the value of the last attribute, then keep the first of each name.
  if (!spans.empty()) spans.back().value_len = arena.size() - spans.back().value_off;
  std::string_view all = arena;
  auto name_of = [&](std::size_t i) { return all.substr(spans[i].name_off, spans[i].name_len); };
  dup.assign(spans.size(), 0);
  if (keep_duplicates) {
    // every attribute is reported
  } else if (spans.size() <= 32) {
    // Up to 32 attributes are compared pairwise. An attribute is marked once any earlier one has
    // the same name, so the first occurrence survives.
    for (std::size_t i = 1; i < spans.size(); ++i) {
      for (std::size_t j = 0; j < i && !dup[i]; ++j) dup[i] = name_of(j) == name_of(i);
    }
  } else {
    std::vector<std::size_t> order(spans.size());
    std::iota(order.begin(), order.end(), 0);
    // The stable sort keeps attributes with equal names in source order, so only the first of each
    // run stays unmarked. For names b, a, b the order is 1, 0, 2, and only index 2 is marked. The
    // cost is n log n instead of the quadratic loop.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return name_of(a) < name_of(b); });
    for (std::size_t k = 1; k < order.size(); ++k) {
      dup[order[k]] = name_of(order[k]) == name_of(order[k - 1]);
    }
  }
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (!dup[i]) attrs.push_back({name_of(i), all.substr(spans[i].value_off, spans[i].value_len)});
  }
  // This also applies to self-closing tags, so "<title/>" still switches to RCDATA and sets the
  // end tag that closes it.
  last_start_tag = tag_name;
  if (raw_text_elements) {
    St s = raw_text_state(tag_name);
    // Because this runs when the tag is emitted, a later set_state call from the caller overrides
    // it.
    if (s != St::data) st = s;
  }
}

void Tokenizer::Impl::begin_comment(std::string_view initial) { comment_data.assign(initial); }

void Tokenizer::Impl::emit_comment() {
  pending = Pending::comment;
  pending_end = pos;
}

void Tokenizer::Impl::begin_doctype() {
  dt_name.clear();
  dt_public.clear();
  dt_system.clear();
  dt_has_name = dt_has_public = dt_has_system = dt_quirks = false;
}

void Tokenizer::Impl::emit_doctype() {
  pending = Pending::doctype;
  pending_end = pos;
}

Tokenizer::Tokenizer(std::string_view input, TokenizerOptions options)
    : impl_(std::make_unique<Impl>(input, options)) {}
// These are defaulted here, where Impl is complete, because std::unique_ptr needs the full type to
// destroy it.
Tokenizer::~Tokenizer() = default;
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;

Token Tokenizer::next() { return impl_->next(); }
// Stepping stops at each emitted token, so the new state applies to the content after the last
// returned token.
void Tokenizer::set_state(ContentState state) { impl_->st = to_state(state); }
void Tokenizer::set_cdata_allowed(bool allowed) { impl_->cdata_allowed = allowed; }

}  // namespace plim::html
