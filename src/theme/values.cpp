// The value check and the panel classification of theme properties.
#include <array>

#include "base/text.h"
#include "theme/sheet.h"

namespace plim::theme::detail {
namespace {

constexpr size_t kMaxValueBytes = 1000;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool allowed_char(char c) {
  if (is_letter(c) || (c >= '0' && c <= '9')) return true;
  return std::string_view(" #.,%()/+*'\"_-").find(c) != std::string_view::npos;
}

// Functions a value may call: colours, var() and arithmetic. Anything else (url(), image())
// could make the stylesheet fetch or embed outside content.
bool allowed_function(std::string_view name) {
  static constexpr std::array<std::string_view, 15> kAllowed = {
      "hsl",   "hsla",      "rgb", "rgba", "lab", "lch", "oklab", "oklch",
      "color", "color-mix", "var", "calc", "min", "max", "clamp"};
  std::string lower = to_lower_ascii(name);
  for (std::string_view a : kAllowed) {
    if (lower == a) return true;
  }
  return false;
}

// Quotes close only their own kind; parentheses outside quotes never close more than opened.
bool balanced(std::string_view v) {
  char quote = 0;
  int depth = 0;
  for (char c : v) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0) return false;
      --depth;
    }
  }
  return quote == 0 && depth == 0;
}

// Every "name (" of the value names an allowed function. A name is the run of letters and
// "-" before the parenthesis (spaces between allowed); a run without a letter ("- (" in
// calc()) is an operator, not a name.
bool functions_allowed(std::string_view v) {
  for (size_t p = v.find('('); p != std::string_view::npos; p = v.find('(', p + 1)) {
    size_t k = p;
    while (k > 0 && v[k - 1] == ' ') --k;
    size_t name_end = k;
    bool letter = false;
    while (k > 0 && (is_letter(v[k - 1]) || v[k - 1] == '-')) {
      letter = letter || is_letter(v[k - 1]);
      --k;
    }
    if (letter && !allowed_function(v.substr(k, name_end - k))) return false;
  }
  return true;
}

}  // namespace

bool valid_value(std::string_view value) {
  if (value.empty() || value.size() > kMaxValueBytes) return false;
  bool blank = true;
  for (char c : value) {
    if (!allowed_char(c)) return false;
    blank = blank && c == ' ';
  }
  // A blank value would leave "--x: ;", which no longer reads as an editable field.
  if (blank) return false;
  if (value.find("/*") != std::string_view::npos || value.find("*/") != std::string_view::npos) {
    return false;
  }
  return balanced(value) && functions_allowed(value);
}

void classify(std::string_view name, std::string* group, std::string* kind) {
  auto set = [&](std::string_view g, std::string_view k) {
    *group = g;
    *kind = k;
  };
  static constexpr std::array<std::string_view, 7> kNeutrals = {
      "--black", "--darker", "--dark", "--midtone", "--light", "--lighter", "--white"};
  if (name == "--font-color" || name == "--bg-color") return set("Page colors", "color");
  if (has_prefix(name, "--brand-")) return set("Brand colors", "color");
  for (std::string_view n : kNeutrals) {
    if (name == n) return set("Neutral colors", "color");
  }
  if (has_prefix(name, "--font-")) {
    bool family = name == "--font-body" || name == "--font-heading";
    return set("Typography", family ? "font" : "text");
  }
  if (has_prefix(name, "--text-")) return set("Text sizes", "text");
  if (has_prefix(name, "--space-")) return set("Spacing", "text");
  if (has_prefix(name, "--rounded") || has_prefix(name, "--border") ||
      has_prefix(name, "--shadow")) {
    return set("Shape & shadows", "text");
  }
  if (has_prefix(name, "--container") || has_prefix(name, "--max-w")) return set("Layout", "text");
  if (has_prefix(name, "--field-")) {
    bool color = name == "--field-bg" || name == "--field-focus-color";
    return set("Forms", color ? "color" : "text");
  }
  set("Semantic colors", "color");
}

}  // namespace plim::theme::detail
