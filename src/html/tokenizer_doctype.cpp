// The DOCTYPE states: name, public and system identifiers, bogus doctype.
#include "html/tokenizer_impl.h"

namespace plim::html {
namespace {

// Case-insensitive whole-string equality; unlike a prefix test, lengths must match, so a substr
// cut short at the end of input fails.
bool equals_ci(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(s[i])) != lower[i]) return false;
  }
  return true;
}

}  // namespace

void Tokenizer::Impl::step_doctype(int c) {
  auto finish = [&] {
    st = St::data;
    emit_doctype();
  };
  // The quirks helpers set dt_quirks before emitting, for a missing name, a missing identifier or
  // a missing closing quote.
  auto quirks_finish = [&] {
    dt_quirks = true;
    finish();
  };
  auto quirks_at_eof = [&] {
    dt_quirks = true;
    emit_doctype();
    emit_eof();
  };
  auto quirks_bogus = [&] {
    dt_quirks = true;
    reconsume(St::bogus_doctype);
  };
  // Opens a quoted identifier: `system` picks which one.
  auto open_id = [&](bool system, bool dq) {
    if (system) {
      dt_has_system = true;
      dt_system.clear();
      st = dq ? St::doctype_system_id_double : St::doctype_system_id_single;
    } else {
      dt_has_public = true;
      dt_public.clear();
      st = dq ? St::doctype_public_id_double : St::doctype_public_id_single;
    }
  };
  switch (st) {
    case St::doctype:
      if (is_ws(c)) {
        st = St::before_doctype_name;
      } else if (c == kEof) {
        // Input that ends right after "<!DOCTYPE" still yields a doctype, created here because
        // before_doctype_name never runs.
        begin_doctype();
        quirks_at_eof();
      } else {
        reconsume(St::before_doctype_name);
      }
      break;
    case St::before_doctype_name:
      if (is_ws(c)) break;
      // begin_doctype() runs once, at the first non-whitespace character after the keyword.
      begin_doctype();
      if (c == '>') {
        quirks_finish();
      } else if (c == kEof) {
        quirks_at_eof();
      } else {
        dt_has_name = true;
        if (c == 0) {
          // Assigned rather than appended, as the name's first character.
          dt_name = "\xEF\xBF\xBD";
        } else {
          dt_name += to_lower(c);
        }
        st = St::doctype_name;
      }
      break;
    case St::doctype_name:
      if (is_ws(c)) {
        st = St::after_doctype_name;
      } else if (c == '>') {
        // A ">" right after the name leaves dt_quirks unchanged.
        finish();
      } else if (c == kEof) {
        quirks_at_eof();
      } else if (c == 0) {
        dt_name += "\xEF\xBF\xBD";
      } else {
        dt_name += to_lower(c);
      }
      break;
    case St::after_doctype_name:
      if (is_ws(c)) break;
      if (c == '>') {
        finish();
      } else if (c == kEof) {
        quirks_at_eof();
      } else if (equals_ci(in.substr(prev, 6), "public")) {
        pos = prev + 6;
        st = St::after_doctype_public_keyword;
      } else if (equals_ci(in.substr(prev, 6), "system")) {
        pos = prev + 6;
        st = St::after_doctype_system_keyword;
      } else {
        // Any other word after the name makes the doctype quirky and bogus.
        quirks_bogus();
      }
      break;
    case St::after_doctype_public_keyword:
    case St::after_doctype_system_keyword:
    case St::before_doctype_public_id:
    case St::before_doctype_system_id: {
      // Four states share one body: `system` picks the identifier, and `keyword` tells the two
      // states still awaiting whitespace after the keyword from the two that have seen it.
      bool system = st == St::after_doctype_system_keyword || st == St::before_doctype_system_id;
      bool keyword =
          st == St::after_doctype_public_keyword || st == St::after_doctype_system_keyword;
      if (is_ws(c)) {
        if (keyword) st = system ? St::before_doctype_system_id : St::before_doctype_public_id;
      } else if (c == '"' || c == '\'') {
        // A quote directly after the keyword, with no whitespace, is accepted the same way.
        open_id(system, c == '"');
      } else if (c == '>') {
        quirks_finish();
      } else if (c == kEof) {
        quirks_at_eof();
      } else {
        quirks_bogus();
      }
      break;
    }
    case St::doctype_public_id_double:
    case St::doctype_public_id_single:
    case St::doctype_system_id_double:
    case St::doctype_system_id_single: {
      bool system = st == St::doctype_system_id_double || st == St::doctype_system_id_single;
      bool dq = st == St::doctype_public_id_double || st == St::doctype_system_id_double;
      std::string& id = system ? dt_system : dt_public;
      // Only the quote kind that opened the identifier closes it; the other kind is kept as data.
      if (c == (dq ? '"' : '\'')) {
        st = system ? St::after_doctype_system_id : St::after_doctype_public_id;
      } else if (c == 0) {
        id += "\xEF\xBF\xBD";
      } else if (c == '>') {
        quirks_finish();
      } else if (c == kEof) {
        quirks_at_eof();
      } else {
        id += static_cast<char>(c);
      }
      break;
    }
    case St::after_doctype_public_id:
    case St::between_doctype_ids:
      if (is_ws(c)) {
        // A system identifier may follow the public one with or without whitespace between them.
        if (st == St::after_doctype_public_id) st = St::between_doctype_ids;
      } else if (c == '>') {
        finish();
      } else if (c == '"' || c == '\'') {
        open_id(true, c == '"');
      } else if (c == kEof) {
        quirks_at_eof();
      } else {
        quirks_bogus();
      }
      break;
    case St::after_doctype_system_id:
      if (is_ws(c)) break;
      if (c == '>') {
        finish();
      } else if (c == kEof) {
        quirks_at_eof();
      } else {
        // Trailing junk after the system identifier does not set quirks, unlike the other bogus
        // paths.
        reconsume(St::bogus_doctype);
      }
      break;
    // Everything up to ">" or EOF is skipped; dt_quirks keeps the value it had on entry.
    case St::bogus_doctype:
      if (c == '>') {
        finish();
      } else if (c == kEof) {
        emit_doctype();
        emit_eof();
      }
      break;
    default:
      break;
  }
}

}  // namespace plim::html
