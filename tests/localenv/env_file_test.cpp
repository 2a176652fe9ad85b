#include <gtest/gtest.h>

#include "localenv/env_file.h"

namespace plim::localenv {
namespace {

using Values = std::map<std::string, std::string>;

TEST(ParseEnv, LinesAndResults) {
  // want is compared only when error is empty; for failing cases it stays empty and is never read.
  struct Case {
    std::string text;
    Values want;
    std::string error;  // empty: parses
  } cases[] = {
      {"", {}, ""},
      {"\n\n   \n# comment\n  # indented comment\n", {}, ""},
      {"A=1", {{"A", "1"}}, ""},
      {"export A=1\n", {{"A", "1"}}, ""},
      {"  A  =  spaced out  \r\n", {{"A", "spaced out"}}, ""},
      {"A=", {{"A", ""}}, ""},
      {"A=1=2", {{"A", "1=2"}}, ""},
      {"A=value # not a comment", {{"A", "value # not a comment"}}, ""},
      {"A='  inner spaces  '", {{"A", "  inner spaces  "}}, ""},
      {"A='it's'", {{"A", "it's"}}, ""},
      {"A=''", {{"A", ""}}, ""},
      {"A='no \\n escapes'", {{"A", "no \\n escapes"}}, ""},
      {R"(A="line\nbreak")", {{"A", "line\nbreak"}}, ""},
      {R"(A="tab\there \"q\" back\\slash")", {{"A", "tab\there \"q\" back\\slash"}}, ""},
      {R"(A="\a\b\f\r\v")", {{"A", "\a\b\f\r\v"}}, ""},
      {R"(A="\x41\101\u00e9\U0001F600")", {{"A", "AA\xc3\xa9\xf0\x9f\x98\x80"}}, ""},
      {R"(A="")", {{"A", ""}}, ""},
      {"A=1\nB=2\nA=3", {{"A", "3"}, {"B", "2"}}, ""},
      {"export=1", {{"export", "1"}}, ""},
      // Errors name the line, counting every line from 1.
      {"A=1\n\nnot an assignment", {}, "Check .env line 3: use NAME=value assignments."},
      {"=1", {}, "Check .env line 1: use NAME=value assignments."},
      {"MY VAR=1", {}, "Check .env line 1: use NAME=value assignments."},
      {"MY\tVAR=1", {}, "Check .env line 1: use NAME=value assignments."},
      {"$A=1", {}, "Check .env line 1: use NAME=value assignments."},
      {"'A'=1", {}, "Check .env line 1: use NAME=value assignments."},
      {"\"A\"=1", {}, "Check .env line 1: use NAME=value assignments."},
      {"export  A", {}, "Check .env line 1: use NAME=value assignments."},
      {"# ok\nA='open", {}, "Check the quoted value on .env line 2."},
      {"A='", {}, "Check the quoted value on .env line 1."},
      {"A=\"open", {}, "Check the quoted value on .env line 1."},
      {"A=\"", {}, "Check the quoted value on .env line 1."},
      {R"(A="one" "two")", {}, "Check the quoted value on .env line 1."},
      {R"(A="x" # comment)", {}, "Check the quoted value on .env line 1."},
      {R"(A="bad \q escape")", {}, "Check the quoted value on .env line 1."},
      {R"(A="bad \' escape")", {}, "Check the quoted value on .env line 1."},
      {R"(A="\x4")", {}, "Check the quoted value on .env line 1."},
      {R"(A="\400")", {}, "Check the quoted value on .env line 1."},
      {R"(A="\12")", {}, "Check the quoted value on .env line 1."},
      {R"(A="\uD800")", {}, "Check the quoted value on .env line 1."},
      {R"(A="\U00110000")", {}, "Check the quoted value on .env line 1."},
      {R"(A="trailing\")", {}, "Check the quoted value on .env line 1."},
  };
  for (const Case& c : cases) {
    // The table has no case names, so the input text labels any failure.
    SCOPED_TRACE(c.text);
    auto got = parse_env(c.text);
    if (c.error.empty()) {
      // The streamed message is only evaluated when the assertion fails, that is when got holds an
      // error, so it shows the parser's complaint.
      ASSERT_TRUE(got.has_value()) << got.error().message();
      // Comparing whole maps also proves no extra names appear; for example "A=1\nB=2\nA=3" must
      // give exactly A=3 and B=2.
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      // The full text is compared, so the line number must count blank and comment lines; in
      // "A=1\n\nnot an assignment" the bad line is 3.
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

TEST(QuoteValue, ReadsBackUnchanged) {
  // The NUL value uses the length constructor with 11 bytes, because constructing from a char
  // pointer would stop at the \0.
  for (std::string value :
       {std::string(""), std::string("re_abc"), std::string("  spaced  "),
        std::string("quote \" back \\ slash"), std::string("line\nbreak\r\t"),
        std::string("\xc3\xa9t\xc3\xa9 \xe2\x80\x94 ok"), std::string("bad \xff byte"),
        std::string("nul \0 del \x7f", 11), std::string("# hash = sign $HOME 'x'")}) {
    SCOPED_TRACE(value);
    std::string line = "A=" + quote_value(value);
    // A raw newline would split the assignment over two lines, so quote_value must escape line
    // breaks instead of embedding them.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    auto got = parse_env(line);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    // at throws if A is missing, which fails the test rather than reading a default value.
    EXPECT_EQ(got->at("A"), value);
  }
  // Valid multi-byte UTF-8 is copied between the quotes unescaped; only the surrounding double
  // quotes are added.
  EXPECT_EQ(quote_value("\xc3\xa9t\xc3\xa9"), "\"\xc3\xa9t\xc3\xa9\"");  // printable UTF-8 kept
}

}  // namespace
}  // namespace plim::localenv
