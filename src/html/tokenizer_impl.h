// The tokenizer's state machine. Internal to the html module: the states are those of the
// HTML tokenization rules; each step() reads one character (or a run of ordinary ones) and
// may complete a token. Character references are decoded inline by decode_char_ref(), which
// stands in for the reference states (their "flush" and "ambiguous ampersand" outcomes both
// come down to re-reading the characters after "&" as ordinary ones).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html/tokenizer.h"

namespace plim::html {

enum class St : std::uint8_t {
  data,
  rcdata,
  rawtext,
  script_data,
  plaintext,
  tag_open,
  end_tag_open,
  tag_name,
  rcdata_lt,
  rcdata_end_tag_open,
  rcdata_end_tag_name,
  rawtext_lt,
  rawtext_end_tag_open,
  rawtext_end_tag_name,
  script_lt,
  script_end_tag_open,
  script_end_tag_name,
  script_escape_start,
  script_escape_start_dash,
  script_escaped,
  script_escaped_dash,
  script_escaped_dash_dash,
  script_escaped_lt,
  script_escaped_end_tag_open,
  script_escaped_end_tag_name,
  script_double_escape_start,
  script_double_escaped,
  script_double_escaped_dash,
  script_double_escaped_dash_dash,
  script_double_escaped_lt,
  script_double_escape_end,
  before_attr_name,
  attr_name,
  after_attr_name,
  before_attr_value,
  attr_value_double,
  attr_value_single,
  attr_value_unquoted,
  after_attr_value_quoted,
  self_closing_start_tag,
  bogus_comment,
  markup_declaration_open,
  comment_start,
  comment_start_dash,
  comment,
  comment_lt,
  comment_lt_bang,
  comment_lt_bang_dash,
  comment_lt_bang_dash_dash,
  comment_end_dash,
  comment_end,
  comment_end_bang,
  doctype,
  before_doctype_name,
  doctype_name,
  after_doctype_name,
  after_doctype_public_keyword,
  before_doctype_public_id,
  doctype_public_id_double,
  doctype_public_id_single,
  after_doctype_public_id,
  between_doctype_ids,
  after_doctype_system_keyword,
  before_doctype_system_id,
  doctype_system_id_double,
  doctype_system_id_single,
  after_doctype_system_id,
  bogus_doctype,
  cdata,
  cdata_bracket,
  cdata_end,
};

constexpr int kEof = -1;

struct Tokenizer::Impl {
  struct AttrSpan {
    std::size_t name_off, name_len, value_off, value_len;
  };
  enum class Pending : std::uint8_t { none, tag, comment, doctype };

  std::string_view in;
  std::size_t pos = 0;   // next byte to read
  std::size_t prev = 0;  // where the last consumed character began (for reconsume)
  St st = St::data;
  bool raw_text_elements = true;
  bool cdata_allowed = false;
  bool keep_duplicates = false;
  bool eof = false;       // the machine has read the end of input
  bool finished = false;  // end_of_input has been returned
  std::string last_start_tag;

  // Text accumulated since the last token, and where its raw span begins.
  std::string text;
  std::size_t text_start = 0;
  std::size_t markup_start = 0;  // the "<" that began the tag, comment or doctype in progress

  // The tag in progress.
  TokenKind tag_kind = TokenKind::start_tag;
  std::string tag_name;
  std::string temp;   // the temporary buffer of the end-tag and double-escape states
  std::string arena;  // attribute names and values, back to back
  std::vector<AttrSpan> spans;
  std::vector<Attribute> attrs;  // views built when the tag completes
  std::vector<std::uint8_t> dup;

  std::string comment_data;
  std::string dt_name, dt_public, dt_system;
  bool dt_has_name = false, dt_has_public = false, dt_has_system = false, dt_quirks = false;

  // A completed non-text token, waiting behind the text token that precedes it.
  Pending pending = Pending::none;
  std::size_t pending_end = 0;
  bool text_returned = false;

  Impl(std::string_view input, const TokenizerOptions& options);

  Token next();
  void step();

  // Reading. consume() gives a byte (CR LF and CR as LF) or kEof; reconsume() steps back.
  int consume() {
    prev = pos;
    if (pos >= in.size()) return kEof;
    char c = in[pos++];
    if (c == '\r') {
      if (pos < in.size() && in[pos] == '\n') ++pos;
      return '\n';
    }
    return static_cast<unsigned char>(c);
  }
  void reconsume(St s) {
    pos = prev;
    st = s;
  }
  void emit_char(int c) { text += static_cast<char>(c); }
  void emit_replacement() { text += "\xEF\xBF\xBD"; }

  // Token starts and completions.
  void begin_tag(TokenKind kind);
  void begin_attr();
  void append_attr(char c) { arena += c; }
  void append_attr(std::string_view s) { arena += s; }
  void end_attr_name();
  void emit_tag();
  void begin_comment(std::string_view initial);
  void emit_comment();
  void begin_doctype();
  void emit_doctype();
  void emit_eof() { eof = true; }
  bool appropriate_end_tag() const { return tag_name == last_start_tag; }
  void end_tag_name_step(int c, St fallback);

  // Steps by group (tokenizer_*.cpp).
  void step_content(int c);
  void step_tag(int c);
  void step_script(int c);
  void step_comment(int c);
  void step_doctype(int c);
  void markup_declaration_open();
  Token build_pending();
  Token build_text(std::size_t end);
};

inline bool is_ws(int c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
inline bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }
inline bool is_lower(int c) { return c >= 'a' && c <= 'z'; }
inline bool is_alpha(int c) { return is_upper(c) || is_lower(c); }
inline char to_lower(int c) { return static_cast<char>(is_upper(c) ? c + 32 : c); }

}  // namespace plim::html
