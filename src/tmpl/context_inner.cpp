/*
 * Decodes character references in attribute text and advances the JavaScript, CSS and URL
 * sub-states of a Context over decoded text. advance_js follows strings, template literals,
 * comments and regular expressions, and records in c.slash whether a following "/" would divide or
 * start a regexp. advance_css follows strings, url(...) forms and comments, and feeds each
 * character inside a string or URL to advance_url. All state lives in the Context or UrlPart
 * passed in and persists between calls; when the text cannot be read one way, the function returns
 * a failing Status instead of guessing.
 */
#include "tmpl/context_inner.h"

#include <array>
#include <charconv>
#include <utility>

#include "base/text.h"
#include "tmpl/error_kind.h"

namespace plim::tmpl::detail {

namespace {

// Named references that decode to ASCII characters that matter to the JS, CSS and URL
// readers; others are left as they are (they cannot change those readers' states).
constexpr std::array<std::pair<std::string_view, char>, 40> kNamed = {{
    {"amp", '&'},    {"AMP", '&'},    {"lt", '<'},       {"LT", '<'},     {"gt", '>'},
    {"GT", '>'},     {"quot", '"'},   {"QUOT", '"'},     {"apos", '\''},  {"sol", '/'},
    {"bsol", '\\'},  {"grave", '`'},  {"lpar", '('},     {"rpar", ')'},   {"colon", ':'},
    {"semi", ';'},   {"num", '#'},    {"quest", '?'},    {"comma", ','},  {"period", '.'},
    {"excl", '!'},   {"Tab", '\t'},   {"NewLine", '\n'}, {"lsqb", '['},   {"rsqb", ']'},
    {"lbrack", '['}, {"rbrack", ']'}, {"lcub", '{'},     {"rcub", '}'},   {"lbrace", '{'},
    {"rbrace", '}'}, {"ast", '*'},    {"midast", '*'},   {"equals", '='}, {"plus", '+'},
    {"percnt", '%'}, {"dollar", '$'}, {"commat", '@'},   {"lowbar", '_'}, {"hyphen", '-'},
}};

// JavaScript identifier characters, ASCII only; any byte of a non-ASCII character ends a word.
bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

// Words after which a "/" starts a regular expression rather than a division.
bool regexp_keyword(std::string_view w) {
  static constexpr std::string_view kWords[] = {
      "break",  "case",  "continue", "delete", "do",   "else",  "finally", "in", "instanceof",
      "return", "throw", "try",      "typeof", "void", "yield", "await",   "new"};
  // Linear, case-sensitive comparison against the whole word, so "Return" or "returned" leave a
  // following "/" as division.
  for (auto k : kWords) {
    if (w == k) return true;
  }
  return false;
}

// Accepts "\n", "\r" and the three-byte UTF-8 forms of U+2028 and U+2029 (the 0xFE mask admits
// both A8 and A9), storing the matched length in *len; the three bytes must all lie inside s.
bool is_line_end(std::string_view s, size_t i, size_t* len) {
  if (s[i] == '\n' || s[i] == '\r') {
    *len = 1;
    return true;
  }
  if (static_cast<unsigned char>(s[i]) == 0xE2 && i + 2 < s.size() &&
      static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
    *len = 3;
    return true;
  }
  return false;
}

// Compares only the three bytes just before the "(" with "url", in any ASCII case.
bool starts_url_ci(std::string_view s, size_t paren) {
  if (paren < 3) return false;
  return to_lower_ascii(s.substr(paren - 3, 3)) == "url";
}

}  // namespace

std::string decode_references(std::string_view s) {
  std::string out;
  // Reserved at the input size because every reference is replaced by one decoded character or
  // left as it is.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t j = i + 1;
    if (j < s.size() && s[j] == '#') {
      ++j;
      int base = 10;
      if (j < s.size() && (s[j] == 'x' || s[j] == 'X')) {
        base = 16;
        ++j;
      }
      size_t k = j;
      // At most 8 digits are read; hex letters are matched in either case by folding them to lower
      // case with | 0x20.
      while (k < s.size() && k - j < 8 &&
             ((s[k] >= '0' && s[k] <= '9') ||
              (base == 16 && ((s[k] | 0x20) >= 'a' && (s[k] | 0x20) <= 'f')))) {
        ++k;
      }
      unsigned cp = 0;
      // With no digits (as in "&#;"), only the "&" is emitted here and the following characters
      // are copied by later iterations.
      if (k > j && std::from_chars(s.data() + j, s.data() + k, cp, base).ec == std::errc()) {
        // NUL, values beyond U+10FFFF and surrogate halves all become U+FFFD, so the output is
        // always valid UTF-8.
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        append_utf8(out, static_cast<char32_t>(cp));
        // A trailing ";" is consumed when present: "&#x41;" gives "A" and sets i to the ";", while
        // "&#65x" sets i to the last digit so "x" is copied next.
        i = (k < s.size() && s[k] == ';') ? k : k - 1;
        continue;
      }
      out += '&';
      continue;
    }
    size_t k = j;
    while (k < s.size() && k - j < 10 && ((s[k] | 0x20) >= 'a' && (s[k] | 0x20) <= 'z')) ++k;
    std::string_view name = s.substr(j, k - j);
    bool done = false;
    for (const auto& [n, c] : kNamed) {
      // The legacy names amp, lt, gt and quot (either case) decode even without ";": "&lt3" gives
      // "<3", but "&colon" without ";" is kept as it is.
      bool legacy = n == "amp" || n == "AMP" || n == "lt" || n == "LT" || n == "gt" || n == "GT" ||
                    n == "quot" || n == "QUOT";
      if (name == n && ((k < s.size() && s[k] == ';') || legacy)) {
        out += c;
        i = (k < s.size() && s[k] == ';') ? k : k - 1;
        done = true;
        break;
      }
    }
    // No match: the "&" is kept and the name's letters are copied one by one by the following
    // iterations.
    if (!done) out += '&';
  }
  return out;
}

// A ":" or "/" in Start moves to PreQuery, and a "?" or "#" reaches QueryOrFrag; QueryOrFrag and
// Unknown never change.
Status advance_url(UrlPart& part, std::string_view s) {
  for (char c : s) {
    switch (part) {
      case UrlPart::Start:
      case UrlPart::StartAfterValue:
        if (c == ':') {
          // In StartAfterValue a ":" would turn an inserted value into the URL scheme, so it is
          // refused.
          if (part == UrlPart::StartAfterValue) {
            return fail("a URL scheme cannot be completed after an inserted value");
          }
          part = UrlPart::PreQuery;
        } else if (c == '/') {
          part = UrlPart::PreQuery;
        } else if (c == '?' || c == '#') {
          part = UrlPart::QueryOrFrag;
        }
        break;
      case UrlPart::PreQuery:
        if (c == '?' || c == '#') part = UrlPart::QueryOrFrag;
        break;
      case UrlPart::QueryOrFrag:
      case UrlPart::Unknown:
        break;
    }
  }
  return {};
}

Status advance_js(Context& c, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char ch = s[i];
    size_t len = 1;
    switch (c.js) {
      case Js::Expr:
        // Whitespace leaves c.slash as it was, so "return /x/" still sees the keyword's decision.
        if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v') break;
        if (ch == '"') {
          c.js = Js::DqStr;
        } else if (ch == '\'') {
          c.js = Js::SqStr;
        } else if (ch == '`') {
          c.js = Js::Template;
        } else if (ch == '/') {
          if (i + 1 < s.size() && s[i + 1] == '/') {
            c.js = Js::LineComment;
            ++i;
          } else if (i + 1 < s.size() && s[i + 1] == '*') {
            c.js = Js::BlockComment;
            ++i;
          } else if (c.slash == JsSlash::Regexp) {
            c.js = Js::Regexp;
          } else if (c.slash == JsSlash::DivOp) {
            c.slash = JsSlash::Regexp;
          } else {
            return fail(kind_error(ErrorKind::kSyntax,
                                   "'/' could start a division or a regular expression here"));
          }
        } else if (word_char(ch)) {
          size_t j = i;
          while (j < s.size() && word_char(s[j])) ++j;
          // The whole word is consumed at once; only the keywords make a later "/" a regexp.
          c.slash = regexp_keyword(s.substr(i, j - i)) ? JsSlash::Regexp : JsSlash::DivOp;
          i = j;
          continue;
        } else if (ch == ')' || ch == ']') {
          c.slash = JsSlash::DivOp;
        } else if (ch == '+' || ch == '-') {
          size_t j = i;
          while (j < s.size() && s[j] == ch) ++j;
          // "x++ / 2" divides; "a + /re/" starts a regexp.
          c.slash = ((j - i) % 2 == 0) ? JsSlash::DivOp : JsSlash::Regexp;
          i = j;
          continue;
        } else {
          c.slash = JsSlash::Regexp;
        }
        break;
      case Js::DqStr:
      case Js::SqStr:
        // A backslash skips the next character, so an escaped quote does not end the string.
        if (ch == '\\') {
          ++i;
        } else if (ch == (c.js == Js::DqStr ? '"' : '\'')) {
          c.js = Js::Expr;
          // A closed string is an operand, so a following "/" divides.
          c.slash = JsSlash::DivOp;
        }
        break;
      case Js::Template:
        if (ch == '\\') {
          ++i;
        } else if (ch == '`') {
          c.js = Js::Expr;
          c.slash = JsSlash::DivOp;
        }
        break;
      case Js::Regexp:
        if (ch == '\\') {
          ++i;
        } else if (ch == '[') {
          // Inside a character class a "/" does not end the regexp: "/[/]/" stays one literal.
          c.js = Js::RegexpClass;
        } else if (ch == '/') {
          c.js = Js::Expr;
          c.slash = JsSlash::DivOp;
        }
        break;
      case Js::RegexpClass:
        if (ch == '\\') {
          ++i;
        } else if (ch == ']') {
          c.js = Js::Regexp;
        }
        break;
      case Js::BlockComment:
        if (ch == '*' && i + 1 < s.size() && s[i + 1] == '/') {
          c.js = Js::Expr;
          ++i;
        }
        break;
      case Js::LineComment:
        // The terminator's full length (1 or 3 bytes) is skipped through len.
        if (is_line_end(s, i, &len)) c.js = Js::Expr;
        break;
    }
    i += len;
  }
  return {};
}

Status advance_css(Context& c, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char ch = s[i];
    switch (c.css) {
      case Css::Normal:
        if (ch == '"') {
          c.css = Css::DqStr;
          // Quoted strings also reset the URL state, since CSS strings can hold URLs.
          c.url = UrlPart::Start;
        } else if (ch == '\'') {
          c.css = Css::SqStr;
          c.url = UrlPart::Start;
        } else if (ch == '/' && i + 1 < s.size() && s[i + 1] == '*') {
          c.css = Css::BlockComment;
          ++i;
        } else if (ch == '(' && starts_url_ci(s, i)) {
          size_t j = i + 1;
          while (j < s.size() &&
                 (s[j] == ' ' || s[j] == '\t' || s[j] == '\n' || s[j] == '\r' || s[j] == '\f'))
            ++j;
          c.url = UrlPart::Start;
          if (j < s.size() && s[j] == '"') {
            c.css = Css::DqUrl;
          } else if (j < s.size() && s[j] == '\'') {
            c.css = Css::SqUrl;
          } else {
            c.css = Css::Url;
            i = j;
            continue;
          }
          i = j;
        }
        break;
      case Css::DqStr:
      case Css::SqStr:
      case Css::DqUrl:
      case Css::SqUrl:
      case Css::Url: {
        char end = c.css == Css::DqStr || c.css == Css::DqUrl ? '"'
                   : c.css == Css::Url                        ? ')'
                                                              : '\'';
        // An escaped character is skipped without reaching advance_url.
        if (ch == '\\') {
          ++i;
        } else if (ch == end) {
          c.css = Css::Normal;
          c.url = UrlPart::Start;
        } else if (auto st = advance_url(c.url, s.substr(i, 1)); !st) {
          return st;
        }
        break;
      }
      case Css::BlockComment:
        if (ch == '*' && i + 1 < s.size() && s[i + 1] == '/') {
          c.css = Css::Normal;
          ++i;
        }
        break;
    }
    ++i;
  }
  return {};
}

}  // namespace plim::tmpl::detail
