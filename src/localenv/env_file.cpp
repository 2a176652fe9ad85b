/*
 * Parses .env text one line at a time: each trimmed, non-comment line is split by
 * split_assignment, its value is unquoted according to its first character, and the result is
 * stored by name, so later lines overwrite earlier ones. assigned_name reuses the same trimming
 * and splitting, so a caller rewriting the file drops exactly the lines parse_env reads as
 * assignments. quote_value hands its escaping to quote() from base/text.
 */
#include "localenv/env_file.h"

#include <fmt/format.h>

#include "base/text.h"

namespace plim::localenv {
namespace {

struct Assignment {
  std::string_view name;
  std::string_view value;
};

// The name and raw value of a trimmed, non-comment line, or nullopt when it is not an
// assignment.
std::optional<Assignment> split_assignment(std::string_view line) {
  // The prefix comes off before splitting, so "export A=1" assigns A; trimming the name afterwards
  // also absorbs extra spaces after "export". The split is at the first "=", so "A=b=c" gives the
  // value "b=c".
  if (has_prefix(line, "export ")) line.remove_prefix(7);
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view name = trim_space(line.substr(0, eq));
  // A name holding a blank, a quote or "$" is refused, so "A B=1" is not an assignment.
  if (name.empty() || name.find_first_of(" \t'\"$") != std::string_view::npos) return std::nullopt;
  return Assignment{name, trim_space(line.substr(eq + 1))};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `n` hexadecimal digits at s[i]; -1 when they are not all there.
int64_t hex_value(std::string_view s, size_t i, size_t n) {
  // Checked first so that a short escape such as "\x4" at the end never reads past `s`; eight
  // digits fit easily in int64_t.
  if (i + n > s.size()) return -1;
  int64_t v = 0;
  for (size_t k = 0; k < n; ++k) {
    int d = hex_digit(s[i + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The contents of a double-quoted string that spans all of `q`, unescaped.
std::optional<std::string> unquote_double(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  std::string_view s = q.substr(1, q.size() - 2);
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    // An unescaped quote inside means the string ended early, as in "a"b", which is refused.
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    // A lone backslash at the end fails, so the value "abc\" is refused: its backslash escapes the
    // closing quote.
    if (i + 1 >= s.size()) return std::nullopt;
    char e = s[i + 1];
    i += 2;
    switch (e) {
      case 'a':
        out += '\a';
        continue;
      case 'b':
        out += '\b';
        continue;
      case 'f':
        out += '\f';
        continue;
      case 'n':
        out += '\n';
        continue;
      case 'r':
        out += '\r';
        continue;
      case 't':
        out += '\t';
        continue;
      case 'v':
        out += '\v';
        continue;
      case '\\':
        out += '\\';
        continue;
      case '"':
        out += '"';
        continue;
      case 'x': {
        int64_t v = hex_value(s, i, 2);
        if (v < 0) return std::nullopt;
        // Appended as one raw byte rather than UTF-8 encoded, so \xff gives the single byte 0xFF.
        out += static_cast<char>(v);
        i += 2;
        continue;
      }
      case 'u':
      case 'U': {
        size_t n = e == 'u' ? 4 : 8;
        int64_t v = hex_value(s, i, n);
        // Surrogates and values above U+10FFFF have no UTF-8 form and are refused.
        if (v < 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
        append_utf8(out, static_cast<char32_t>(v));
        i += n;
        continue;
      }
      default:
        break;
    }
    // An octal escape takes exactly three digits, the first being `e`: \101 gives 65 ("A"), \400
    // gives 256 and fails, and "\0" alone fails.
    if (e >= '0' && e <= '7') {
      if (i + 2 > s.size()) return std::nullopt;
      int v = e - '0';
      for (size_t k = 0; k < 2; ++k) {
        char d = s[i + k];
        if (d < '0' || d > '7') return std::nullopt;
        v = v * 8 + (d - '0');
      }
      if (v > 255) return std::nullopt;
      out += static_cast<char>(v);
      i += 2;
      continue;
    }
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<std::string> assigned_name(std::string_view line) {
  line = trim_space(line);
  if (line.empty() || line.front() == '#') return std::nullopt;
  auto a = split_assignment(line);
  if (!a) return std::nullopt;
  return std::string(a->name);
}

Result<std::map<std::string, std::string>> parse_env(std::string_view text) {
  std::map<std::string, std::string> values;
  int number = 0;
  for (std::string_view raw : split(text, '\n')) {
    // Counted before blank and comment lines are skipped, so error numbers match the lines of the
    // file.
    ++number;
    std::string_view line = trim_space(raw);
    if (line.empty() || line.front() == '#') continue;
    auto a = split_assignment(line);
    if (!a) return failf("Check .env line {}: use NAME=value assignments.", number);
    std::string value;
    if (!a->value.empty() && a->value.front() == '"') {
      auto v = unquote_double(a->value);
      if (!v) return failf("Check the quoted value on .env line {}.", number);
      value = std::move(*v);
    } else if (!a->value.empty() && a->value.front() == '\'') {
      // A lone "'" or a missing closing quote fails; nothing inside single quotes is unescaped.
      if (a->value.size() < 2 || a->value.back() != '\'') {
        return failf("Check the quoted value on .env line {}.", number);
      }
      value = std::string(a->value.substr(1, a->value.size() - 2));
    } else {
      value = std::string(a->value);
    }
    values[std::string(a->name)] = std::move(value);
  }
  return values;
}

std::string quote_value(std::string_view value) { return quote(value); }

}  // namespace plim::localenv
