// Font families and the managed web-font import block.
#include <algorithm>
#include <array>

#include "base/text.h"
#include "theme/sheet.h"

namespace plim::theme {
namespace {

constexpr size_t kMaxFontParts = 10;
// Byte-order mark that top_insert_position steps over, so text added at the top lands after it and
// the mark stays first.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Only these two properties feed the web-font import; their order decides the order of families in
// the URL built by font_url.
constexpr std::string_view kFontProperties[] = {"--font-body", "--font-heading"};

// Names the browser resolves itself, so they need no import.
bool system_font(std::string_view family) {
  // The comparison is case-insensitive because `family` is lowercased first. The list also holds
  // CSS-wide keywords, so a value such as "inherit" needs no import either.
  static constexpr std::array<std::string_view, 30> kSystem = {"serif",
                                                               "sans-serif",
                                                               "monospace",
                                                               "cursive",
                                                               "fantasy",
                                                               "system-ui",
                                                               "ui-serif",
                                                               "ui-sans-serif",
                                                               "ui-monospace",
                                                               "ui-rounded",
                                                               "emoji",
                                                               "math",
                                                               "fangsong",
                                                               "arial",
                                                               "verdana",
                                                               "georgia",
                                                               "times new roman",
                                                               "courier new",
                                                               "helvetica",
                                                               "tahoma",
                                                               "trebuchet ms",
                                                               "impact",
                                                               "comic sans ms",
                                                               "segoe ui",
                                                               "apple color emoji",
                                                               "inherit",
                                                               "initial",
                                                               "unset",
                                                               "revert",
                                                               "revert-layer"};
  std::string lower = to_lower_ascii(family);
  for (std::string_view s : kSystem) {
    if (lower == s) return true;
  }
  return false;
}

// A letter followed by at most 99 letters, digits, spaces or "-".
bool family_name(std::string_view s) {
  // Only ASCII letters count, so any non-ASCII byte fails. For example, "Open Sans" passes, while
  // "1Font" and "Noto_Sans" fail.
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (s.empty() || s.size() > 100 || !letter(s[0])) return false;
  for (char c : s.substr(1)) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != ' ' && c != '-') return false;
  }
  return true;
}

// application/x-www-form-urlencoded form of a query value.
std::string form_encode(std::string_view s) {
  // Unreserved bytes are kept, a space becomes "+", and every other byte becomes "%" plus two
  // upper-case hex digits, so "Open Sans" encodes as "Open+Sans".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high nibble is written first. `c` is unsigned, so bytes above 127 still index 0 to 15.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  // The next search starts one byte past the last hit, so overlapping occurrences are counted:
  // "aa" in "aaa" counts 2.
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Whether `block` is exactly a managed block as written here: the start marker, one
// @import url("...") line and the end marker, lines ending in LF or CRLF. Anything else
// between the markers is the developer's and must not be cut out.
bool managed_block(std::string_view block) {
  // On a match, `eat` drops the prefix from the local view, so each successful step leaves `block`
  // holding only what is still unchecked.
  auto eat = [&](std::string_view s) {
    if (!has_prefix(block, s)) return false;
    block.remove_prefix(s.size());
    return true;
  };
  // CRLF is tried before LF, so a "\r" is never left behind as part of the next line.
  auto eat_line_end = [&] { return eat("\r\n") || eat("\n"); };
  if (!eat(kFontStartMarker) || !eat_line_end() || !eat("@import url(\"")) return false;
  // The URL runs to the first double quote. A CR or LF met first rejects the block, so the URL can
  // never span lines.
  size_t quote = block.find_first_of("\"\r\n");
  if (quote == std::string_view::npos || block[quote] != '"') return false;
  block.remove_prefix(quote);
  // After the closing quote, the block must hold exactly `");`, one line end and the end marker.
  // Any byte after the marker fails the empty check.
  return eat("\");") && eat_line_end() && eat(kFontEndMarker) && block.empty();
}

}  // namespace

Result<std::string> font_family(std::string_view value) {
  // Every part is trimmed, unquoted and checked, but only the first is returned. For `"Lora",
  // serif`, "Lora" and "serif" both pass and the result is "Lora"; for `serif` alone it is "".
  std::vector<std::string_view> parts = split(value, ',');
  if (parts.size() > kMaxFontParts) return fail("too many font fallbacks");
  std::string_view first;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view p = trim_space(parts[i]);
    // Quotes are stripped only when both ends hold the same quote. `"Lora'` keeps its quotes and
    // then fails family_name.
    if (p.size() >= 2 && (p.front() == '"' || p.front() == '\'') && p.back() == p.front()) {
      p = p.substr(1, p.size() - 2);
    }
    if (!family_name(p)) return fail("enter a font family, such as \"Lora\", serif");
    if (i == 0) first = p;
  }
  if (system_font(first)) return std::string();
  return std::string(first);
}

std::string font_url(const Changes& values) {
  std::vector<std::string> families;
  for (std::string_view property : kFontProperties) {
    auto it = values.find(std::string(property));
    if (it == values.end()) continue;
    auto family = font_family(it->second);
    // Invalid values and system fonts are skipped here rather than reported. Identical families
    // are merged, so a body of "Lora" and a heading of "Lora, serif" give one family, and the URL
    // becomes kFontService + "?display=swap&family=Lora".
    if (!family || family->empty()) continue;
    if (std::find(families.begin(), families.end(), *family) == families.end()) {
      families.push_back(std::move(*family));
    }
  }
  if (families.empty()) return "";
  // Query parameters in name order: display, then the families in property order.
  std::string url = std::string(kFontService) + "?display=swap";
  for (const std::string& f : families) url += "&family=" + form_encode(f);
  return url;
}

namespace detail {

Result<size_t> top_insert_position(std::string_view text, bool* after_charset) {
  size_t at = has_prefix(text, kBom) ? kBom.size() : 0;
  *after_charset = false;
  // The name must start with a quote right after "@charset ", close with the same quote directly
  // followed by ";", and hold no backslash or newline. For `@charset "utf-8";body{}`, open is 9,
  // close is 15 and the result is 17. A leading mark shifts each offset by its size.
  if (has_prefix(text.substr(at), "@charset ")) {
    // @charset "name"; — a ";" anywhere else belongs to other rules or to the name.
    size_t open = at + std::string_view("@charset ").size();
    char quote = open < text.size() ? text[open] : 0;
    size_t close = quote == '"' || quote == '\'' ? text.find(quote, open + 1) : text.npos;
    if (close == text.npos || close + 1 >= text.size() || text[close + 1] != ';' ||
        text.substr(open, close - open).find_first_of("\\\n") != text.npos) {
      return fail("invalid charset declaration");
    }
    at = close + 2;
    *after_charset = true;
  }
  return at;
}

Result<std::string> sync_font_import(std::string text, const Changes& changes) {
  bool touched = false;
  // The changed font values are checked here, but the URL below is built from the fields of `text`
  // itself. `changes` only decides whether to sync and what to validate.
  for (std::string_view property : kFontProperties) {
    auto it = changes.find(std::string(property));
    if (it == changes.end()) continue;
    touched = true;
    if (auto family = font_family(it->second); !family) return fail(family.error());
  }
  if (!touched) return text;

  auto fields = theme::fields(text);
  if (!fields) return fail(fields.error());
  Changes values;
  for (const Field& f : *fields) values[f.Name] = f.Value;

  size_t starts = count(text, kFontStartMarker);
  size_t ends = count(text, kFontEndMarker);
  bool had_block = starts != 0 || ends != 0;
  size_t block_at = 0;
  if (had_block) {
    size_t start = text.find(kFontStartMarker);
    size_t end = text.find(kFontEndMarker);
    // Both markers absent means there is no block. Any other mix than exactly one of each, start
    // before end, is refused rather than guessed at.
    if (starts != 1 || ends != 1 || end < start) return fail("invalid managed font import block");
    end += kFontEndMarker.size();
    // A block that is not exactly the managed shape is refused, so developer text between the
    // markers is never cut out.
    if (!managed_block(std::string_view(text).substr(start, end - start))) {
      return fail("invalid managed font import block");
    }
    // Only the marker-to-marker span is erased; the line ends around it stay. `block_at` lets a
    // rebuilt block return to the same place.
    text.erase(start, end - start);
    block_at = start;
  }

  std::string url = font_url(values);
  // With no web font needed, the old block is simply gone. A rebuilt block always uses LF line
  // ends, even if the old one had CRLF.
  if (url.empty()) return text;
  std::string block = std::string(kFontStartMarker) + "\n@import url(\"" + url + "\");\n" +
                      std::string(kFontEndMarker);
  if (had_block) {
    text.insert(block_at, block);
    return text;
  }
  bool after_charset = false;
  auto at = top_insert_position(text, &after_charset);
  if (!at) return fail(at.error());
  // A new block goes after any mark or @charset, with a newline on each side.
  text.insert(*at, "\n" + block + "\n");
  return text;
}

}  // namespace detail
}  // namespace plim::theme
