/*
 * Implements the option parser declared in flags.h: source-literal integer and boolean value
 * readers, an OptionSet holding one Value per definition in table order, and the help-text option
 * list. The constructor seeds each Value from its default text; parse() walks the arguments, finds
 * each name in the table and hands the value text to set(), which converts it by kind and marks it
 * given. Getters look the definition up by name again on every call and read the Value at the same
 * index.
 */
#include "cli/flags.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include <fmt/format.h>

#include "base/text.h"

namespace plim::cli {
namespace {

const Error& parse_error() {
  static const Error e("parse error");
  return e;
}
const Error& range_error() {
  static const Error e("value out of range");
  return e;
}

// Setting bit 0x20 lowercases ASCII letters ('X' becomes 'x'); only characters that are already
// letters end up in 'a'..'z', so the range checks that follow stay exact.
char lower(char c) { return static_cast<char>(c | ('x' - 'X')); }

// Underscores may only separate digits (a base prefix counts as a digit).
bool underscores_ok(std::string_view s) {
  // saw records the previous character's class: '^' start, '0' digit, '_' underscore, '!' other;
  // an underscore needs a digit on both sides, so "1_000" passes while "_1", "1__0" and "1_" fail.
  char saw = '^';
  size_t i = 0;
  bool hex = false;
  // The prefix counts as the digit before an underscore, so "0x_ff" passes.
  if (s.size() >= 2 && s[0] == '0' &&
      (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    // Decimal digits always count, hexadecimal letters only after a 0x prefix.
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
    } else if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
    } else {
      if (saw == '_') return false;
      saw = '!';
    }
  }
  return saw != '_';
}

// An unsigned magnitude with base detection; digits are read left to right, so an overflow is
// reported even when a bad character follows it.
Result<uint64_t> parse_magnitude(std::string_view s) {
  if (s.empty()) return std::unexpected(parse_error());
  const std::string_view whole = s;
  unsigned base = 10;
  // A prefix needs a character after it: "0x" alone falls to the octal case, where 'x' is digit 33
  // and fails, while "0" alone is octal with no digits and gives 0, and "010" gives 8.
  if (s[0] == '0') {
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      base = 8, s.remove_prefix(1);
    }
  }
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // n >= cutoff means n * base would pass kMax; for base 10 the cutoff is 1844674407370955162, and
  // an overflow from adding d is caught afterwards by n1 < n.
  const uint64_t cutoff = kMax / base + 1;
  uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    unsigned d;
    // Underscores are skipped here, and their placement is checked once afterwards against the
    // whole text, prefix included.
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      // Every letter gets a digit value (a is 10, z is 35), so a letter beyond the base fails
      // through d >= base with a parse error.
      d = static_cast<unsigned>(lower(c) - 'a') + 10;
    } else {
      return std::unexpected(parse_error());
    }
    if (d >= base) return std::unexpected(parse_error());
    if (n >= cutoff) return std::unexpected(range_error());
    n *= base;
    uint64_t n1 = n + d;
    if (n1 < n) return std::unexpected(range_error());
    n = n1;
  }
  if (underscores && !underscores_ok(whole)) return std::unexpected(parse_error());
  return n;
}

}  // namespace

Result<int64_t> parse_int_value(std::string_view text) {
  if (text.empty()) return std::unexpected(parse_error());
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  auto magnitude = parse_magnitude(text);
  if (!magnitude) return std::unexpected(magnitude.error());
  // The magnitude may reach 2^63 only when negative: "-9223372036854775808" gives INT64_MIN, while
  // "9223372036854775808" is out of range.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  if (!negative && *magnitude >= kLimit) return std::unexpected(range_error());
  if (negative && *magnitude > kLimit) return std::unexpected(range_error());
  // Negating in unsigned arithmetic keeps 2^63 from overflowing on its way to INT64_MIN.
  if (negative) return static_cast<int64_t>(~*magnitude + 1);
  return static_cast<int64_t>(*magnitude);
}

Result<bool> parse_bool_value(std::string_view text) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "true", "TRUE", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "false", "FALSE", "False"};
  if (std::ranges::find(kTrue, text) != std::end(kTrue)) return true;
  if (std::ranges::find(kFalse, text) != std::end(kFalse)) return false;
  return std::unexpected(parse_error());
}

OptionSet::OptionSet(std::span<const OptionDef> defs) : defs_(defs), values_(defs.size()) {
  for (size_t i = 0; i < defs_.size(); ++i) {
    const OptionDef& def = defs_[i];
    Value& v = values_[i];
    switch (def.kind) {
      case OptionKind::kBool:
        // A default that does not parse falls back to false or 0 instead of failing construction.
        v.flag = parse_bool_value(def.default_value).value_or(false);
        break;
      case OptionKind::kInt:
        v.number = parse_int_value(def.default_value).value_or(0);
        break;
      case OptionKind::kString:
        v.text = std::string(def.default_value);
        break;
    }
  }
}

ParseOutcome OptionSet::set(size_t index, std::string_view value) {
  const OptionDef& def = defs_[index];
  Value& v = values_[index];
  switch (def.kind) {
    case OptionKind::kBool: {
      auto parsed = parse_bool_value(value);
      if (!parsed) {
        return {ParseOutcome::kError, fmt::format("invalid boolean value {} for -{}: {}",
                                                  quote(value), def.name, parsed.error())};
      }
      v.flag = *parsed;
      break;
    }
    case OptionKind::kInt: {
      auto parsed = parse_int_value(value);
      if (!parsed) {
        return {ParseOutcome::kError, fmt::format("invalid value {} for flag -{}: {}", quote(value),
                                                  def.name, parsed.error())};
      }
      v.number = *parsed;
      break;
    }
    case OptionKind::kString:
      v.text = std::string(value);
      break;
  }
  // Only a value that parsed marks the option given; a failed one leaves the earlier value and
  // flag as they were.
  v.given = true;
  return {};
}

ParseOutcome OptionSet::parse(std::span<const std::string> args) {
  size_t i = 0;
  rest_.clear();
  while (i < args.size()) {
    const std::string& word = args[i];
    // A word shorter than two characters or not starting with '-' ends the options, so "-" and the
    // first plain word begin the leftovers.
    if (word.size() < 2 || word[0] != '-') break;
    size_t dashes = 1;
    if (word[1] == '-') {
      dashes = 2;
      if (word.size() == 2) {  // "--" ends the options and is consumed
        ++i;
        break;
      }
    }
    std::string_view name = std::string_view(word).substr(dashes);
    // Rejects "---x" and "-=v"; since the '=' search below starts at index 1, the name part is
    // never empty.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return {ParseOutcome::kError, "bad flag syntax: " + word};
    }
    ++i;
    bool has_value = false;
    std::string_view value;
    if (size_t eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    auto def = std::ranges::find(defs_, name, &OptionDef::name);
    if (def == defs_.end()) {
      // help and h end parsing with kHelp only because no table entry of that name was found.
      if (name == "help" || name == "h") return {ParseOutcome::kHelp, ""};
      return {ParseOutcome::kError, fmt::format("flag provided but not defined: -{}", name)};
    }
    const size_t index = static_cast<size_t>(def - defs_.begin());
    if (def->kind == OptionKind::kBool) {
      // A boolean never takes the next word, so "-https false" sets https to true and leaves
      // "false" as a leftover.
      if (!has_value) value = "true";
    } else if (!has_value) {
      if (i == args.size()) {
        return {ParseOutcome::kError, fmt::format("flag needs an argument: -{}", name)};
      }
      // The next word is taken as the value even when it starts with a dash, so "-port -1" reads
      // -1.
      value = args[i++];
    }
    if (ParseOutcome outcome = set(index, value); outcome.kind != ParseOutcome::kParsed) {
      return outcome;
    }
  }
  // Reached only on success; after an error rest() stays empty because it was cleared at the
  // start.
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return {};
}

const OptionSet::Value& OptionSet::value_of(std::string_view name, OptionKind kind) const {
  auto def = std::ranges::find(defs_, name, &OptionDef::name);
  assert(def != defs_.end() && def->kind == kind);
  if (def == defs_.end() || def->kind != kind) {
    // A function-local static, so the returned reference stays valid after the call.
    static const Value kUnset;  // a name outside the table reads as the zero value
    return kUnset;
  }
  return values_[static_cast<size_t>(def - defs_.begin())];
}

bool OptionSet::get_bool(std::string_view name) const {
  return value_of(name, OptionKind::kBool).flag;
}
int64_t OptionSet::get_int(std::string_view name) const {
  return value_of(name, OptionKind::kInt).number;
}
const std::string& OptionSet::get_string(std::string_view name) const {
  return value_of(name, OptionKind::kString).text;
}
bool OptionSet::was_given(std::string_view name) const {
  auto def = std::ranges::find(defs_, name, &OptionDef::name);
  return def != defs_.end() && values_[static_cast<size_t>(def - defs_.begin())].given;
}

std::string format_option_list(std::span<const OptionDef> defs) {
  std::vector<const OptionDef*> sorted;
  for (const OptionDef& def : defs) sorted.push_back(&def);
  // Names sort as std::string_view compares them, byte by byte.
  std::ranges::sort(sorted, {}, &OptionDef::name);
  std::string out;
  for (const OptionDef* def : sorted) {
    out += "  -";
    out += def->name;
    bool zero = false;
    std::string shown(def->default_value);
    switch (def->kind) {
      case OptionKind::kBool:
        zero = !parse_bool_value(def->default_value).value_or(false);
        shown = zero ? "false" : "true";
        break;
      case OptionKind::kInt:
        out += " int";
        shown = std::to_string(parse_int_value(def->default_value).value_or(0));
        // An int default is shown normalised, so "0x10" displays as 16, while "0" or an unparsable
        // default shows none.
        zero = shown == "0";
        break;
      case OptionKind::kString:
        out += " string";
        zero = def->default_value.empty();
        shown = quote(def->default_value);
        break;
    }
    out += "\n    \t";
    out += def->description;
    if (!zero) out += " (default " + shown + ")";
    out += '\n';
  }
  return out;
}

}  // namespace plim::cli
