// Markup declarations ("<!"), comments and bogus comments.
#include "html/tokenizer_impl.h"

namespace plim::html {
namespace {

// Compares the start of `s`, lower-casing each byte, with `lower`, which must already be lower
// case; input shorter than `lower` never matches.
bool starts_with_ci(std::string_view s, std::string_view lower) {
  if (s.size() < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(s[i])) != lower[i]) return false;
  }
  return true;
}

}  // namespace

// Entered after "<!"; looks ahead without consuming unless a known opening follows.
void Tokenizer::Impl::markup_declaration_open() {
  // `pos` sits just past the "!", so `rest` is everything after "<!".
  std::string_view rest = in.substr(pos);
  // "DOCTYPE" matches in any case; "--" and "[CDATA[" match only as written.
  if (rest.starts_with("--")) {
    pos += 2;
    begin_comment("");
    st = St::comment_start;
  } else if (starts_with_ci(rest, "doctype")) {
    pos += 7;
    st = St::doctype;
  } else if (rest.starts_with("[CDATA[")) {
    pos += 7;
    // CDATA sections open only when cdata_allowed is set; otherwise the bracket text becomes the
    // start of a bogus comment's data.
    if (cdata_allowed) {
      st = St::cdata;
    } else {
      begin_comment("[CDATA[");
      st = St::bogus_comment;
    }
  } else {
    // Nothing is consumed here, so the bytes after "<!" are read again as the bogus comment's
    // data; "<!foo>" gives the data "foo".
    begin_comment("");
    st = St::bogus_comment;
  }
}

void Tokenizer::Impl::step_comment(int c) {
  std::string& d = comment_data;
  // finish() returns to the data state before emitting; the EOF variant leaves the state alone and
  // marks end of input after the comment.
  auto finish = [&] {
    st = St::data;
    emit_comment();
  };
  auto finish_at_eof = [&] {
    emit_comment();
    emit_eof();
  };
  switch (st) {
    case St::bogus_comment:
      if (c == '>') {
        finish();
      } else if (c == kEof) {
        finish_at_eof();
      } else if (c == 0) {
        // A NUL byte is stored as the same three bytes emit_replacement() appends.
        d += "\xEF\xBF\xBD";
      } else {
        d += static_cast<char>(c);
      }
      break;
    // "<!-->" ends an empty comment here; any other character, EOF included, is read again in the
    // comment state.
    case St::comment_start:
      if (c == '-') {
        st = St::comment_start_dash;
      } else if (c == '>') {
        finish();
      } else {
        reconsume(St::comment);
      }
      break;
    case St::comment_start_dash:
      if (c == '-') {
        st = St::comment_end;
      } else if (c == '>') {
        finish();
      } else if (c == kEof) {
        finish_at_eof();
      } else {
        // Only one dash was seen, so it belongs to the data: "<!---a-->" gives "-a".
        d += '-';
        reconsume(St::comment);
      }
      break;
    // step() has already copied the run of bytes other than "<", "-", CR and NUL, so this case
    // mostly sees those.
    case St::comment:
      if (c == '<') {
        d += '<';
        st = St::comment_lt;
      } else if (c == '-') {
        st = St::comment_end_dash;
      } else if (c == 0) {
        d += "\xEF\xBF\xBD";
      } else if (c == kEof) {
        finish_at_eof();
      } else {
        d += static_cast<char>(c);
      }
      break;
    // "<" and "!" stay in the data; this chain only tracks a nested "<!--" so that its dashes
    // reach the end states.
    case St::comment_lt:
      if (c == '!') {
        d += '!';
        st = St::comment_lt_bang;
      } else if (c == '<') {
        d += '<';
      } else {
        reconsume(St::comment);
      }
      break;
    case St::comment_lt_bang:
      if (c == '-') {
        st = St::comment_lt_bang_dash;
      } else {
        reconsume(St::comment);
      }
      break;
    case St::comment_lt_bang_dash:
      if (c == '-') {
        st = St::comment_lt_bang_dash_dash;
      } else {
        reconsume(St::comment_end_dash);
      }
      break;
    case St::comment_lt_bang_dash_dash:
      // Whatever follows a nested "<!--" is handled as if "--" had just been read.
      reconsume(St::comment_end);
      break;
    case St::comment_end_dash:
      if (c == '-') {
        st = St::comment_end;
      } else if (c == kEof) {
        finish_at_eof();
      } else {
        d += '-';
        reconsume(St::comment);
      }
      break;
    case St::comment_end:
      if (c == '>') {
        finish();
      } else if (c == '!') {
        st = St::comment_end_bang;
      } else if (c == '-') {
        d += '-';
      } else if (c == kEof) {
        finish_at_eof();
      } else {
        // "--" not followed by ">" was part of the data after all.
        d += "--";
        reconsume(St::comment);
      }
      break;
    // "--!>" also closes the comment; otherwise the held-back "--!" is restored to the data.
    case St::comment_end_bang:
      if (c == '-') {
        d += "--!";
        st = St::comment_end_dash;
      } else if (c == '>') {
        finish();
      } else if (c == kEof) {
        finish_at_eof();
      } else {
        d += "--!";
        reconsume(St::comment);
      }
      break;
    default:
      break;
  }
}

}  // namespace plim::html
