// The attribute and self-closing states of a tag.
#include "html/charref.h"
#include "html/tokenizer_impl.h"

namespace plim::html {

void Tokenizer::Impl::step_tag(int c) {
  switch (st) {
    case St::before_attr_name:
      if (is_ws(c)) break;
      // These three are left to after_attr_name, which handles the tag's closing.
      if (c == '/' || c == '>' || c == kEof) {
        reconsume(St::after_attr_name);
      } else if (c == '=') {
        // A leading "=" becomes the first character of the attribute's name.
        begin_attr();
        append_attr('=');
        st = St::attr_name;
      } else {
        begin_attr();
        // The character is read again; step() then copies the name's run from it, lower-cased,
        // into arena.
        reconsume(St::attr_name);
      }
      break;
    case St::attr_name:
      if (is_ws(c) || c == '/' || c == '>' || c == kEof) {
        // end_attr_name() runs before any value state, so a name without a value is closed here
        // too.
        end_attr_name();
        reconsume(St::after_attr_name);
      } else if (c == '=') {
        end_attr_name();
        st = St::before_attr_value;
      } else if (c == 0) {
        append_attr("\xEF\xBF\xBD");
      } else {
        append_attr(to_lower(c));
      }
      break;
    case St::after_attr_name:
      if (is_ws(c)) break;
      if (c == '/') {
        st = St::self_closing_start_tag;
      } else if (c == '=') {
        st = St::before_attr_value;
      } else if (c == '>') {
        st = St::data;
        emit_tag();
      } else if (c == kEof) {
        emit_eof();
      } else {
        // A second name after whitespace starts a new attribute; the previous one keeps no value.
        begin_attr();
        reconsume(St::attr_name);
      }
      break;
    case St::before_attr_value:
      if (is_ws(c)) break;
      if (c == '"') {
        st = St::attr_value_double;
      } else if (c == '\'') {
        st = St::attr_value_single;
      } else if (c == '>') {
        st = St::data;
        emit_tag();
      } else {
        reconsume(St::attr_value_unquoted);
      }
      break;
    case St::attr_value_double:
    case St::attr_value_single:
    case St::attr_value_unquoted:
      // One body serves the three value states; each quote test and each unquoted test applies
      // only in its own state.
      if ((c == '"' && st == St::attr_value_double) || (c == '\'' && st == St::attr_value_single)) {
        st = St::after_attr_value_quoted;
      } else if (is_ws(c) && st == St::attr_value_unquoted) {
        st = St::before_attr_name;
      } else if (c == '>' && st == St::attr_value_unquoted) {
        st = St::data;
        emit_tag();
      } else if (c == '&') {
        // Passes true as the attribute-value flag and decodes into arena, the buffer the value is
        // built in.
        detail::decode_char_ref(in, pos, true, arena);
      } else if (c == 0) {
        append_attr("\xEF\xBF\xBD");
      } else if (c == kEof) {
        // EOF inside a value marks end of input without emit_tag().
        emit_eof();
      } else {
        append_attr(static_cast<char>(c));
      }
      break;
    case St::after_attr_value_quoted:
      if (is_ws(c)) {
        st = St::before_attr_name;
      } else if (c == '/') {
        st = St::self_closing_start_tag;
      } else if (c == '>') {
        st = St::data;
        emit_tag();
      } else if (c == kEof) {
        emit_eof();
      } else {
        // An attribute starting right after a closing quote, as in a="1"b, is read again as a new
        // name.
        reconsume(St::before_attr_name);
      }
      break;
    case St::self_closing_start_tag:
      if (c == '>') {
        // Only a start tag becomes self_closing_tag; "</br/>" stays an end tag.
        if (tag_kind == TokenKind::start_tag) tag_kind = TokenKind::self_closing_tag;
        st = St::data;
        emit_tag();
      } else if (c == kEof) {
        emit_eof();
      } else {
        // A stray "/" is dropped and the character is read again as an attribute start.
        reconsume(St::before_attr_name);
      }
      break;
    default:
      break;
  }
}

}  // namespace plim::html
