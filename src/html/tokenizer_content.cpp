// The step dispatcher and the content states: data, RCDATA, RAWTEXT, PLAINTEXT, CDATA, tag
// open and the end-tag states of RCDATA and RAWTEXT.
#include <array>

#include "html/charref.h"
#include "html/tokenizer_impl.h"

namespace plim::html {
namespace {

using StopSet = std::array<bool, 256>;

// Builds at compile time a 256-entry table flagging each byte of `chars` as one that ends a fast
// run.
constexpr StopSet stop_set(std::string_view chars) {
  StopSet s{};
  for (char c : chars) s[static_cast<unsigned char>(c)] = true;
  return s;
}

constexpr StopSet kDataStop = stop_set("<&\r");
// The explicit lengths keep the trailing NUL inside the view; a plain literal would stop before
// it. Every set includes CR because run() copies bytes unaltered while consume() turns CR and CRLF
// into LF. kDataStop leaves NUL out, so data-state NULs are copied as they are.
constexpr StopSet kRcdataStop = stop_set(std::string_view("<&\r\0", 4));
constexpr StopSet kRawStop = stop_set(std::string_view("<\r\0", 3));
constexpr StopSet kPlainStop = stop_set(std::string_view("\r\0", 2));
constexpr StopSet kCdataStop = stop_set("]\r");
constexpr StopSet kDoubleStop = stop_set(std::string_view("\"&\r\0", 4));
constexpr StopSet kSingleStop = stop_set(std::string_view("'&\r\0", 4));
constexpr StopSet kUnquotedStop = stop_set(std::string_view("\t\n\f &>\r\0", 9));
constexpr StopSet kTagNameStop = stop_set(std::string_view("\t\n\f />\r\0", 8));
constexpr StopSet kAttrNameStop = stop_set(std::string_view("\t\n\f />=\r\0", 9));
constexpr StopSet kCommentStop = stop_set(std::string_view("<-\r\0", 4));

// Appends the run of bytes from `pos` that `stop` does not flag to `out`.
void run(std::string_view in, std::size_t& pos, const StopSet& stop, std::string& out) {
  // Stops at the first flagged byte or the end of input and leaves `pos` there, so the following
  // consume() reads that byte or kEof.
  std::size_t p = pos;
  while (p < in.size() && !stop[static_cast<unsigned char>(in[p])]) ++p;
  out.append(in.data() + pos, p - pos);
  pos = p;
}

// As run(), lower-casing ASCII letters (tag and attribute names).
void run_lower(std::string_view in, std::size_t& pos, const StopSet& stop, std::string& out) {
  std::size_t p = pos;
  while (p < in.size() && !stop[static_cast<unsigned char>(in[p])]) {
    char c = in[p++];
    // Only ASCII A-Z change; all other bytes, UTF-8 sequences included, are copied unchanged.
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  pos = p;
}

}  // namespace

void Tokenizer::Impl::step() {
  // The fast run comes first for states whose ordinary characters need no one-by-one handling;
  // then exactly one character is consumed and handed to its group.
  switch (st) {
    case St::data:
      run(in, pos, kDataStop, text);
      break;
    case St::rcdata:
      run(in, pos, kRcdataStop, text);
      break;
    case St::rawtext:
    case St::script_data:
      run(in, pos, kRawStop, text);
      break;
    case St::plaintext:
      run(in, pos, kPlainStop, text);
      break;
    case St::cdata:
      run(in, pos, kCdataStop, text);
      break;
    case St::attr_value_double:
      run(in, pos, kDoubleStop, arena);
      break;
    case St::attr_value_single:
      run(in, pos, kSingleStop, arena);
      break;
    case St::attr_value_unquoted:
      run(in, pos, kUnquotedStop, arena);
      break;
    case St::comment:
      run(in, pos, kCommentStop, comment_data);
      break;
    case St::tag_name:
      run_lower(in, pos, kTagNameStop, tag_name);
      break;
    case St::attr_name:
      run_lower(in, pos, kAttrNameStop, arena);
      break;
    default:
      break;
  }
  int c = consume();
  // These ranges depend on the declaration order of St: content states first, script states from
  // script_lt, tag states from before_attr_name, comment states from bogus_comment, doctype states
  // from doctype, and the CDATA states last. Reordering the enum sends states to the wrong
  // handler.
  if (st <= St::tag_name || (st >= St::rcdata_lt && st <= St::rawtext_end_tag_name) ||
      st >= St::cdata) {
    step_content(c);
  } else if (st <= St::script_double_escape_end) {
    step_script(c);
  } else if (st <= St::self_closing_start_tag) {
    step_tag(c);
  } else if (st <= St::comment_end_bang) {
    step_comment(c);
  } else {
    step_doctype(c);
  }
}

void Tokenizer::Impl::end_tag_name_step(int c, St fallback) {
  // The name is checked against last_start_tag only when a terminator arrives; letters just grow
  // both buffers.
  if (is_ws(c) && appropriate_end_tag()) {
    st = St::before_attr_name;
  } else if (c == '/' && appropriate_end_tag()) {
    st = St::self_closing_start_tag;
  } else if (c == '>' && appropriate_end_tag()) {
    st = St::data;
    emit_tag();
  } else if (is_alpha(c)) {
    // tag_name gets the lower-cased letter for the comparison, temp the original so a mismatch can
    // be written back unchanged.
    tag_name += to_lower(c);
    temp += static_cast<char>(c);
  } else {
    // With last_start_tag "title", "</tit>" fails the check, so "</tit" becomes text and the ">"
    // is read again in the fallback state.
    text += "</";
    text += temp;
    reconsume(fallback);
  }
}

void Tokenizer::Impl::step_content(int c) {
  switch (st) {
    case St::data:
      if (c == '&') {
        // Passes false where the attribute-value states pass true; the reference is decoded
        // straight into text.
        detail::decode_char_ref(in, pos, false, text);
      } else if (c == '<') {
        // prev still holds the offset of the "<" just consumed, which markup_start keeps for the
        // token in progress.
        markup_start = prev;
        st = St::tag_open;
      } else if (c == kEof) {
        emit_eof();
      } else {
        // Unlike the other content states, NUL is passed through here, matching kDataStop.
        emit_char(c);
      }
      break;
    case St::rcdata:
    case St::rawtext:
    case St::script_data:
    case St::plaintext:
      if (c == '&' && st == St::rcdata) {
        detail::decode_char_ref(in, pos, false, text);
      } else if (c == '<' && st != St::plaintext) {
        markup_start = prev;
        // Only rcdata, rawtext and script_data reach this; plaintext has no markup at all.
        st = st == St::rcdata ? St::rcdata_lt : st == St::rawtext ? St::rawtext_lt : St::script_lt;
      } else if (c == 0) {
        emit_replacement();
      } else if (c == kEof) {
        emit_eof();
      } else {
        emit_char(c);
      }
      break;
    case St::tag_open:
      if (c == '!') {
        // markup_declaration_open() looks at the bytes after "!" and picks the next state itself.
        markup_declaration_open();
      } else if (c == '/') {
        st = St::end_tag_open;
      } else if (is_alpha(c)) {
        begin_tag(TokenKind::start_tag);
        reconsume(St::tag_name);
      } else if (c == '?') {
        begin_comment("");
        reconsume(St::bogus_comment);
      } else if (c == kEof) {
        emit_char('<');
        emit_eof();
      } else {
        // A "<" not followed by a letter, "!", "/" or "?" is ordinary text, and the character
        // after it is read again in data.
        emit_char('<');
        reconsume(St::data);
      }
      break;
    case St::end_tag_open:
      if (is_alpha(c)) {
        begin_tag(TokenKind::end_tag);
        reconsume(St::tag_name);
      } else if (c == '>') {
        // "</>" produces nothing at all.
        st = St::data;
      } else if (c == kEof) {
        text += "</";
        emit_eof();
      } else {
        // "</" followed by a non-letter, e.g. "</3>", becomes a bogus comment holding "3".
        begin_comment("");
        reconsume(St::bogus_comment);
      }
      break;
    case St::tag_name:
      if (is_ws(c)) {
        st = St::before_attr_name;
      } else if (c == '/') {
        st = St::self_closing_start_tag;
      } else if (c == '>') {
        st = St::data;
        emit_tag();
      } else if (c == 0) {
        tag_name += "\xEF\xBF\xBD";
      } else if (c == kEof) {
        // EOF inside a tag name marks end of input without emit_tag().
        emit_eof();
      } else {
        tag_name += to_lower(c);
      }
      break;
    case St::rcdata_lt:
    case St::rawtext_lt:
      if (c == '/') {
        // temp collects the raw end-tag name so it can be written back as text if it does not
        // match.
        temp.clear();
        st = st == St::rcdata_lt ? St::rcdata_end_tag_open : St::rawtext_end_tag_open;
      } else {
        emit_char('<');
        reconsume(st == St::rcdata_lt ? St::rcdata : St::rawtext);
      }
      break;
    case St::rcdata_end_tag_open:
    case St::rawtext_end_tag_open:
      if (is_alpha(c)) {
        begin_tag(TokenKind::end_tag);
        reconsume(st == St::rcdata_end_tag_open ? St::rcdata_end_tag_name
                                                : St::rawtext_end_tag_name);
      } else {
        // "</" with no letter after it is plain text in these elements.
        text += "</";
        reconsume(st == St::rcdata_end_tag_open ? St::rcdata : St::rawtext);
      }
      break;
    case St::rcdata_end_tag_name:
      end_tag_name_step(c, St::rcdata);
      break;
    case St::rawtext_end_tag_name:
      end_tag_name_step(c, St::rawtext);
      break;
    case St::cdata:
      if (c == ']') {
        st = St::cdata_bracket;
      } else if (c == kEof) {
        emit_eof();
      } else {
        emit_char(c);
      }
      break;
    case St::cdata_bracket:
      if (c == ']') {
        st = St::cdata_end;
      } else {
        emit_char(']');
        reconsume(St::cdata);
      }
      break;
    case St::cdata_end:
      // Each "]" beyond the first two is emitted and the state keeps waiting for ">"; "]]]>" adds
      // "]" to the text and ends the section.
      if (c == ']') {
        emit_char(']');
      } else if (c == '>') {
        st = St::data;
      } else {
        // Any other character means the brackets were data: "]]x" adds "]]" and then reads "x" as
        // CDATA.
        text += "]]";
        reconsume(St::cdata);
      }
      break;
    default:
      break;
  }
}

}  // namespace plim::html
