/*
 * Tests of the command-line flag parser: integer and boolean value parsing, OptionSet outcomes,
 * typed values and given names, and the help text of an option list. kSpecs defines the four
 * options that the OptionSet tests share.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

namespace plim::cli {
namespace {

// Accepted forms include a sign, 0x, 0o and 0b prefixes, a leading 0 for octal ("010" is 8), and
// underscores between digits or right after a prefix, across the full int64 range.
TEST(ParseIntValue, AcceptsLiteralForms) {
  const std::pair<std::string_view, int64_t> cases[] = {
      {"0", 0},
      {"3000", 3000},
      {"+5", 5},
      {"-5", -5},
      {"0x10", 16},
      {"0X1f", 31},
      {"010", 8},
      {"0o17", 15},
      {"0b101", 5},
      {"1_000", 1000},
      {"0x_1f", 31},
      {"-0b1", -1},
      {"00", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& [text, want] : cases) {
    auto got = parse_int_value(text);
    ASSERT_TRUE(got.has_value()) << text << ": " << got.error().message();
    EXPECT_EQ(*got, want) << text;
  }
}

// Spaces, exponents, "08" (8 is not an octal digit), a prefix with no digits, and leading,
// trailing or doubled underscores give "parse error". Values past the int64 range give "value out
// of range".
TEST(ParseIntValue, RejectsWithTheRightReason) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "parse error"},
      {"-", "parse error"},
      {"+", "parse error"},
      {" 1", "parse error"},
      {"1 ", "parse error"},
      {"abc", "parse error"},
      {"1e3", "parse error"},
      {"08", "parse error"},
      {"0x", "parse error"},
      {"0b2", "parse error"},
      {"1_", "parse error"},
      {"_1", "parse error"},
      {"1__0", "parse error"},
      {"--1", "parse error"},
      {"9223372036854775808", "value out of range"},
      {"-9223372036854775809", "value out of range"},
      {"18446744073709551616", "value out of range"},
      {"0xffffffffffffffffff", "value out of range"},
      // Digits are read left to right: the overflow is found before the bad character.
      {"99999999999999999999x", "value out of range"},
  };
  for (const auto& [text, reason] : cases) {
    auto got = parse_int_value(text);
    // If parsing wrongly succeeds, the message shows the value it produced.
    ASSERT_FALSE(got.has_value()) << text << " gave " << *got;
    EXPECT_EQ(got.error().message(), reason) << text;
  }
}

// Only all-lower, all-upper or capitalized spellings are accepted, so "tRUE" fails.
TEST(ParseBoolValue, AcceptsOnlyTheListedSpellings) {
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"})
    EXPECT_EQ(parse_bool_value(t), true) << t;
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"}) {
    EXPECT_EQ(parse_bool_value(f), false) << f;
  }
  for (std::string_view bad : {"", "yes", "no", "tRUE", "2", " true"}) {
    auto got = parse_bool_value(bad);
    ASSERT_FALSE(got.has_value()) << bad;
    EXPECT_EQ(got.error().message(), "parse error");
  }
}

// Defaults are kept as text: port 3000, an empty name, on true and list false.
constexpr OptionDef kSpecs[] = {
    {"port", OptionKind::kInt, "3000", "port"},
    {"name", OptionKind::kString, "", "name"},
    {"on", OptionKind::kBool, "true", "on"},
    {"list", OptionKind::kBool, "false", "list"},
};

// An empty `message` means no error text; `rest` is compared only for kParsed.
struct ParseCase {
  std::vector<std::string> args;
  ParseOutcome::Kind kind;
  std::string message;
  std::vector<std::string> rest;
};

TEST(OptionSet, ParseOutcomes) {
  using K = ParseOutcome::Kind;
  // Flags stop at the first plain word, so "-list" after "x" stays in rest. The first "--" ends
  // the flags and is consumed, while a later "--" stays, and a lone "-" counts as a word. Help
  // wins over a later unknown flag. Unknown names are reported with one dash. Three dashes, or a
  // name that starts with "=", is bad syntax.
  const ParseCase cases[] = {
      {{}, K::kParsed, "", {}},
      {{"-port", "1", "x", "-list"}, K::kParsed, "", {"x", "-list"}},
      {{"--", "-list"}, K::kParsed, "", {"-list"}},
      {{"-list", "--", "--"}, K::kParsed, "", {"--"}},
      {{"-", "-list"}, K::kParsed, "", {"-", "-list"}},
      {{"-list", "false"}, K::kParsed, "", {"false"}},  // a boolean never takes the next word
      {{"-name", "-list"}, K::kParsed, "", {}},         // a string takes it, dash or not
      {{"-h"}, K::kHelp, "", {}},
      {{"--help=x"}, K::kHelp, "", {}},
      {{"-list", "-help", "-bogus"}, K::kHelp, "", {}},
      {{"-help-me"}, K::kError, "flag provided but not defined: -help-me", {}},
      {{"--bogus=1"}, K::kError, "flag provided but not defined: -bogus", {}},
      {{"-port"}, K::kError, "flag needs an argument: -port", {}},
      {{"-port="}, K::kError, "invalid value \"\" for flag -port: parse error", {}},
      {{"-on=maybe"}, K::kError, "invalid boolean value \"maybe\" for -on: parse error", {}},
      {{"---on"}, K::kError, "bad flag syntax: ---on", {}},
      {{"-=on"}, K::kError, "bad flag syntax: -=on", {}},
      {{"--=on"}, K::kError, "bad flag syntax: --=on", {}},
  };
  for (const ParseCase& c : cases) {
    OptionSet options(kSpecs);
    ParseOutcome got = options.parse(c.args);
    // Brackets around each argument make empty or spaced arguments visible in a failure.
    std::string trace;
    for (const auto& a : c.args) trace += "[" + a + "]";
    EXPECT_EQ(got.kind, c.kind) << trace;
    EXPECT_EQ(got.message, c.message) << trace;
    if (c.kind == K::kParsed) {
      EXPECT_EQ(options.rest(), c.rest) << trace;
    }
  }
}

// "--port=0x20" reads as 32. "-name" takes the next word "a=b" whole, and the later occurrence
// replaces the empty "-name=".
TEST(OptionSet, ValuesDefaultsAndGivenNames) {
  OptionSet options(kSpecs);
  EXPECT_EQ(options.get_int("port"), 3000);
  EXPECT_TRUE(options.get_bool("on"));
  std::vector<std::string> args = {"--port=0x20", "-on=false", "-name=", "-name", "a=b", "--list"};
  ASSERT_EQ(options.parse(args).kind, ParseOutcome::kParsed);
  EXPECT_EQ(options.get_int("port"), 32);
  EXPECT_FALSE(options.get_bool("on"));
  EXPECT_TRUE(options.get_bool("list"));
  EXPECT_EQ(options.get_string("name"), "a=b");  // the last occurrence wins
  EXPECT_TRUE(options.was_given("on"));          // given, whatever its value
  EXPECT_TRUE(options.was_given("name"));

  // The leading plain word ends the flags, so "-port 1" lands in rest, and port keeps its default
  // and is not marked given.
  OptionSet untouched(kSpecs);
  std::vector<std::string> none = {"word", "-port", "1"};
  ASSERT_EQ(untouched.parse(none).kind, ParseOutcome::kParsed);
  EXPECT_FALSE(untouched.was_given("port"));
  EXPECT_EQ(untouched.get_int("port"), 3000);
}

// Options are sorted by name, and booleans get no type word. A default is shown only when it is
// not the zero value ("false", "0" or empty); int defaults are shown in decimal (0x10 as 16) and
// string defaults are quoted with escapes.
TEST(FormatOptionList, SortedWithNonZeroDefaults) {
  constexpr OptionDef defs[] = {
      {"zeta", OptionKind::kString, "x\ty", "text"},
      {"alpha", OptionKind::kBool, "false", "off by default"},
      {"count", OptionKind::kInt, "0", "none"},
      {"beta", OptionKind::kBool, "true", "on by default"},
      {"delta", OptionKind::kInt, "0x10", "sixteen"},
      {"empty", OptionKind::kString, "", "nothing"},
  };
  EXPECT_EQ(format_option_list(defs),
            "  -alpha\n    \toff by default\n"
            "  -beta\n    \ton by default (default true)\n"
            "  -count int\n    \tnone\n"
            "  -delta int\n    \tsixteen (default 16)\n"
            "  -empty string\n    \tnothing\n"
            "  -zeta string\n    \ttext (default \"x\\ty\")\n");
}

}  // namespace
}  // namespace plim::cli
