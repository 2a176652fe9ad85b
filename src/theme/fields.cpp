// Finding the :root block and its editable declarations.
#include <set>

#include "theme/sheet.h"

namespace plim::theme {
namespace detail {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Characters that continue a CSS identifier; "--" after one of them is not a name start.
bool is_ident_char(char c) {
  // Bytes from 0x80 up are parts of UTF-8 sequences and count as identifier characters.
  return is_letter(c) || is_digit(c) || c == '-' || c == '_' || c == '\\' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The offset of the "{" of the one ":root {" of the masked text.
Result<size_t> root_open(std::string_view m) {
  size_t count = 0;
  size_t open = 0;
  // Each search restarts one byte after the previous hit; only a ":root" followed by optional
  // whitespace or form feed and then "{" is counted, so ":root.dark {" is not one.
  for (size_t at = m.find(":root"); at != std::string_view::npos; at = m.find(":root", at + 1)) {
    size_t i = at + 5;
    while (i < m.size() && (is_space(m[i]) || m[i] == '\f')) ++i;
    if (i < m.size() && m[i] == '{') {
      ++count;
      open = i;
    }
  }
  if (count != 1) return fail("theme editing needs one :root block");
  return open;
}

}  // namespace

// Replaces each comment and quoted string with the same number of spaces, so offsets in the masked
// copy match the original text, and records the comment ranges.
Result<Sheet> mask(std::string_view text) {
  Sheet sheet{std::string(text), {}};
  std::string& m = sheet.masked;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    size_t end = i;
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      size_t close = text.find("*/", i + 2);
      if (close == std::string_view::npos) return fail("unclosed theme comment or string");
      end = close + 2;
      sheet.comments.push_back({i, end});
    } else if (c == '"' || c == '\'') {
      size_t j = i + 1;
      while (j < text.size() && text[j] != c) j += text[j] == '\\' ? 2 : 1;
      if (j >= text.size()) return fail("unclosed theme comment or string");
      end = j + 1;
    } else {
      ++i;
      continue;
    }
    m.replace(i, end - i, end - i, ' ');
    i = end;
  }
  return sheet;
}

Result<Parsed> parse(std::string_view text) {
  if (text.size() > kMaxThemeBytes) return fail("theme.css exceeds 128 KiB");
  auto sheet = mask(text);
  if (!sheet) return fail(sheet.error());
  std::string_view m = sheet->masked;
  auto open = root_open(m);
  if (!open) return fail(open.error());
  // The first "}" ends the block; any "{" before it would mean a nested rule.
  size_t close = m.find('}', *open + 1);
  if (close == std::string_view::npos) return fail("unclosed :root block");
  if (m.substr(*open + 1, close - *open - 1).find('{') != std::string_view::npos) {
    return fail("nested theme rules are not editable");
  }

  Parsed parsed{std::move(*sheet), {}};
  std::set<std::string, std::less<>> seen;
  // Names are searched from the end of the previous declaration, so a name inside a value
  // (var(--x), or text that only looks like a declaration) never becomes a field of its own.
  size_t i = *open + 1;
  while (i < close) {
    size_t at = m.find("--", i);
    if (at >= close) break;
    // at is past the "{", so at - 1 is in range. A "--" counts only before a letter and after a
    // non-identifier character: in "a--b" it is skipped, and the whole run of dashes is skipped so
    // "---x" is not tried again one dash later.
    if (at + 2 >= close || !is_letter(m[at + 2]) || is_ident_char(m[at - 1])) {
      i = at + 1;
      while (i < close && m[i] == '-') ++i;
      continue;
    }
    size_t name_end = at + 3;
    while (name_end < close &&
           (is_letter(m[name_end]) || is_digit(m[name_end]) || m[name_end] == '-')) {
      ++name_end;
    }
    size_t colon = name_end;
    while (colon < close && is_space(m[colon])) ++colon;
    // A name without a colon, such as one inside a value, is not a declaration; the search resumes
    // after it.
    if (colon >= close || m[colon] != ':') {
      i = name_end;
      continue;
    }
    std::string name(text.substr(at, name_end - at));
    // A repeated name fails the whole parse even if its value would later be skipped as invalid.
    if (!seen.insert(name).second) return failf("duplicate theme property {}", name);
    size_t semi = m.find(';', colon + 1);
    if (semi >= close) return fail("theme properties need semicolons");
    size_t start = colon + 1;
    while (start < semi && is_space(text[start])) ++start;
    size_t end = semi;
    while (end > start && is_space(text[end - 1])) --end;
    std::string_view value = text.substr(start, end - start);
    // A declaration with an unsupported value is left out of the fields but its name still counts
    // as seen.
    if (valid_value(value)) {
      Field f{std::move(name), std::string(value), "", "", start, end};
      classify(f.Name, &f.Group, &f.Kind);
      parsed.fields.push_back(std::move(f));
    }
    i = semi + 1;
  }
  return parsed;
}

}  // namespace detail

Result<std::vector<Field>> fields(std::string_view text) {
  auto parsed = detail::parse(text);
  if (!parsed) return fail(parsed.error());
  return std::move(parsed->fields);
}

}  // namespace plim::theme
