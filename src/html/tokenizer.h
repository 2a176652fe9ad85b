// HTML5 tokenizer with exact raw byte spans.
//
// Tokenizer follows the tokenization rules of the HTML standard over a UTF-8 string_view:
//
//   - start, end and self-closing tags, names lower-cased (ASCII only), attributes in source
//     order with lower-cased names and character references decoded in their values (the
//     legacy no-semicolon rules apply, including the attribute-value exception: "&amp=x" and
//     "&ampx" stay literal inside an attribute value). A repeated attribute name keeps its
//     first occurrence only, unless `keep_duplicate_attributes` is set. End tags carry no
//     attributes.
//   - text: the decoded characters (`text`) and the raw bytes (`raw`). CR LF and lone CR read
//     as LF in every decoded value; NUL becomes U+FFFD wherever the rules say so.
//   - comments (`text` is the comment data) and doctypes (`name`, public and system ids,
//     force-quirks flag).
//
// Raw spans: every token carries `offset` and `raw`, a view into the input. Tokens are
// contiguous: the offset of a token is the sum of the raw lengths before it, and the raw
// spans concatenated reproduce the input exactly. Bytes that the rules drop (an unfinished
// tag at the end of input, "</>") belong to the raw span of the surrounding text token, whose
// decoded `text` may therefore be empty.
//
// Raw-text elements: with `raw_text_elements` on (the default), a start tag (also written
// self-closing) of title or textarea switches to RCDATA, of style, xmp, iframe, noembed,
// noframes or noscript to RAWTEXT, of script to script data and of plaintext to PLAINTEXT.
// The content up to the matching end tag then arrives as one text token (character
// references are decoded only in RCDATA), as a browser's tokenizer gives it.
//
// Malformed input never fails: every byte sequence tokenizes. Cost: one allocation when the
// tokenizer is made; the token buffers are reused, so steady-state tokenizing allocates only
// when a token is larger than any before it.
//
// Lifetime: the input must outlive the tokenizer. The views of a returned Token point into
// the input (`raw`) and into the tokenizer's buffers (everything else) and stay valid until
// the next call of next(). A Tokenizer is used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace plim::html {

enum class TokenKind : std::uint8_t {
  text,
  start_tag,         // <a ...>
  end_tag,           // </a>
  self_closing_tag,  // <a ... />
  comment,
  doctype,
  end_of_input,  // returned once the input is used up, and on every call after that
};

struct Attribute {
  std::string_view name;   // lower-cased
  std::string_view value;  // character references decoded
};

struct Token {
  TokenKind kind = TokenKind::end_of_input;
  std::size_t offset = 0;                 // raw span start in the input
  std::string_view raw;                   // the exact input bytes of this token
  std::string_view name;                  // tag name (lower-cased), or doctype name
  std::string_view text;                  // text: decoded characters; comment: its data
  std::span<const Attribute> attributes;  // start and self-closing tags

  // Doctype only. An id that is absent is distinct from an empty one.
  bool has_name = false;
  bool has_public_id = false;
  bool has_system_id = false;
  bool force_quirks = false;
  std::string_view public_id;
  std::string_view system_id;

  [[nodiscard]] bool is_tag() const {
    return kind == TokenKind::start_tag || kind == TokenKind::end_tag ||
           kind == TokenKind::self_closing_tag;
  }
  [[nodiscard]] std::size_t end() const { return offset + raw.size(); }
  // The first attribute named `attr` (lower-case), or nullptr.
  [[nodiscard]] const Attribute* find(std::string_view attr) const;
};

// Content states a tokenizer can start in or be put into.
enum class ContentState : std::uint8_t { data, rcdata, rawtext, script_data, plaintext, cdata };

struct TokenizerOptions {
  ContentState initial_state = ContentState::data;
  // The name of "the last start tag", which decides which end tag closes RCDATA, RAWTEXT and
  // script data when starting in those states. Lower-case.
  std::string_view last_start_tag = {};
  // Switch to the raw-text states after start tags of the raw-text elements (see above).
  bool raw_text_elements = true;
  // Read "<![CDATA[...]]>" as CDATA (foreign content) instead of a bogus comment.
  bool cdata_allowed = false;
  // Report every attribute as written, repeated names included (for checkers that must
  // refuse repeated attributes).
  bool keep_duplicate_attributes = false;
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view input, TokenizerOptions options = {});
  ~Tokenizer();
  Tokenizer(Tokenizer&&) noexcept;
  Tokenizer& operator=(Tokenizer&&) noexcept;
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // The next token; TokenKind::end_of_input when the input is used up.
  Token next();

  // Tree-aware callers: after receiving a start tag, override the state the tokenizer reads
  // the following content in (for example back to data for <svg><style>), and tell it whether
  // CDATA sections are allowed (the current node is foreign).
  void set_state(ContentState state);
  void set_cdata_allowed(bool allowed);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plim::html
