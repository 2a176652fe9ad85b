// The script data states: end tags, and the escaped ("<!--") and double-escaped
// ("<!--<script>") runs in which "</script>" does or does not end the script.
#include "html/tokenizer_impl.h"

namespace plim::html {

void Tokenizer::Impl::step_script(int c) {
  switch (st) {
    // Entered on "<" in script data; markup_start already records where it began.
    case St::script_lt:
      if (c == '/') {
        temp.clear();
        st = St::script_end_tag_open;
      } else if (c == '!') {
        // "<!" is written as text at once, since script data keeps it whether or not an escape
        // follows.
        text += "<!";
        st = St::script_escape_start;
      } else {
        emit_char('<');
        reconsume(St::script_data);
      }
      break;
    case St::script_end_tag_open:
    case St::script_escaped_end_tag_open: {
      // One body serves the plain and escaped states; a failed end tag falls back to whichever it
      // came from.
      bool escaped = st == St::script_escaped_end_tag_open;
      if (is_alpha(c)) {
        begin_tag(TokenKind::end_tag);
        reconsume(escaped ? St::script_escaped_end_tag_name : St::script_end_tag_name);
      } else {
        text += "</";
        reconsume(escaped ? St::script_escaped : St::script_data);
      }
      break;
    }
    case St::script_end_tag_name:
      end_tag_name_step(c, St::script_data);
      break;
    case St::script_escaped_end_tag_name:
      end_tag_name_step(c, St::script_escaped);
      break;
    case St::script_escape_start:
    case St::script_escape_start_dash:
      if (c == '-') {
        emit_char('-');
        // The second dash of "<!--" goes straight to script_escaped_dash_dash, so "<!-->" returns
        // at once to script data.
        st = st == St::script_escape_start ? St::script_escape_start_dash
                                           : St::script_escaped_dash_dash;
      } else {
        // Anything but a dash means no escape; "<!" is already text and this character is read
        // again as script data.
        reconsume(St::script_data);
      }
      break;
    case St::script_escaped:
    case St::script_escaped_dash:
    case St::script_escaped_dash_dash:
      if (c == '-') {
        emit_char('-');
        // Dashes count up to two; further dashes stay in the dash-dash state, so "--->" also ends
        // the escaped run.
        st = st == St::script_escaped ? St::script_escaped_dash : St::script_escaped_dash_dash;
      } else if (c == '<') {
        // The "<" is held back, not emitted, until script_escaped_lt learns whether an end tag
        // follows.
        markup_start = prev;
        st = St::script_escaped_lt;
      } else if (c == '>' && st == St::script_escaped_dash_dash) {
        emit_char('>');
        st = St::script_data;
      } else if (c == 0) {
        emit_replacement();
        st = St::script_escaped;
      } else if (c == kEof) {
        emit_eof();
      } else {
        emit_char(c);
        // Any other character resets the dash count.
        st = St::script_escaped;
      }
      break;
    case St::script_escaped_lt:
      if (c == '/') {
        temp.clear();
        st = St::script_escaped_end_tag_open;
      } else if (is_alpha(c)) {
        // A letter after "<" may begin "<script"; temp collects the lower-cased name while the
        // original letters go to text.
        temp.clear();
        emit_char('<');
        reconsume(St::script_double_escape_start);
      } else {
        emit_char('<');
        reconsume(St::script_escaped);
      }
      break;
    case St::script_double_escape_start:
    case St::script_double_escape_end: {
      bool start = st == St::script_double_escape_start;
      if (is_ws(c) || c == '/' || c == '>') {
        // is_script == start selects the state: "<script" followed by whitespace, "/" or ">"
        // enters the double-escaped run, and "</script" followed by one leaves it; any other name
        // keeps the current run. The terminator is written to text in every case.
        bool is_script = temp == "script";
        st = (is_script == start) ? St::script_double_escaped : St::script_escaped;
        emit_char(c);
      } else if (is_alpha(c)) {
        temp += to_lower(c);
        emit_char(c);
      } else {
        // Any other character ends the name check without switching runs.
        reconsume(start ? St::script_escaped : St::script_double_escaped);
      }
      break;
    }
    case St::script_double_escaped:
    case St::script_double_escaped_dash:
    case St::script_double_escaped_dash_dash:
      if (c == '-') {
        emit_char('-');
        st = st == St::script_double_escaped ? St::script_double_escaped_dash
                                             : St::script_double_escaped_dash_dash;
      } else if (c == '<') {
        // Unlike the escaped run, "<" is emitted at once: here "</script>" ends only the double
        // escape, never the script.
        emit_char('<');
        st = St::script_double_escaped_lt;
      } else if (c == '>' && st == St::script_double_escaped_dash_dash) {
        emit_char('>');
        st = St::script_data;
      } else if (c == 0) {
        emit_replacement();
        st = St::script_double_escaped;
      } else if (c == kEof) {
        emit_eof();
      } else {
        emit_char(c);
        st = St::script_double_escaped;
      }
      break;
    case St::script_double_escaped_lt:
      if (c == '/') {
        temp.clear();
        // The "/" is text as well; temp then collects the name checked in
        // script_double_escape_end.
        emit_char('/');
        st = St::script_double_escape_end;
      } else {
        reconsume(St::script_double_escaped);
      }
      break;
    default:
      break;
  }
}

}  // namespace plim::html
