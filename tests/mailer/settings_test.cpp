/*
 * Tests of the mail Settings type and format_sender. validate is run against a table where each
 * invalid case must fail with exactly one of three messages, and the order in which they win is
 * name, then key, then sender. to_json and format_sender are compared with exact strings. These
 * fix when the display name is left out, when it is quoted with backslash escapes, and when it is
 * base64-encoded as utf-8 encoded words.
 */
#include <gtest/gtest.h>

#include "mailer/settings.h"

namespace plim::mailer {
namespace {

// The three messages validate can return, compared in full below.
constexpr const char* kName = "Please enter a sender name on one line, up to 100 characters.";
constexpr const char* kKey = "Please enter a valid Resend API key.";
constexpr const char* kFrom =
    "Please enter a sender email address from your verified Resend domain.";

TEST(Settings, ValidateChecksNameThenKeyThenSender) {
  const std::string key = "re_abcdEFGH_12-3";
  // Rules the cases imply. The name is at most 100 bytes with no CR, LF or NUL. The key is re_
  // followed by 8 to 256 letters, digits, _ or -. The sender is a single bare address shorter than
  // 255 bytes.
  struct Case {
    Settings s;
    const char* error;  // nullptr: valid
  } cases[] = {
      {{key, "hello@example.com", "Studio"}, nullptr},
      {{key, "hello@example.com", ""}, nullptr},
      {{key, "hello@example.com", std::string(100, 'n')}, nullptr},
      {{"re_" + std::string(256, 'a'), "hello@example.com", ""}, nullptr},
      {{"re_" + std::string(8, 'a'), "hello@example.com", ""}, nullptr},
      // The name is checked first, even when everything else is wrong too.
      {{"bad", "bad", "Two\nlines"}, kName},
      {{key, "hello@example.com", "Carriage\rreturn"}, kName},
      {{key, "hello@example.com", std::string("nul\0byte", 8)}, kName},
      {{key, "hello@example.com", std::string(101, 'n')}, kName},
      {{"", "hello@example.com", ""}, kKey},
      {{"re_short", "hello@example.com", ""}, kKey},
      {{"re_" + std::string(257, 'a'), "hello@example.com", ""}, kKey},
      {{"rk_abcdefghij", "hello@example.com", ""}, kKey},
      {{"re_abcd efgh", "hello@example.com", ""}, kKey},
      {{"re_abcd.efgh", "hello@example.com", ""}, kKey},
      {{key, "", ""}, kFrom},
      {{key, "Studio <hello@example.com>", ""}, kFrom},
      {{key, "<hello@example.com>", ""}, kFrom},
      {{key, " hello@example.com", ""}, kFrom},
      {{key, "a@example.com, b@example.com", ""}, kFrom},
      {{key, std::string(243, 'a') + "@example.com", ""}, kFrom},  // 255 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s.api_key + " | " + c.s.from + " | " + c.s.name);
    auto st = c.s.validate();
    if (c.error == nullptr) {
      EXPECT_TRUE(st.has_value()) << st.error().message();
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().message(), c.error);
    }
  }
  // 242 + 12 bytes for "@example.com" = 254 passes, while the 255-byte case in the table fails, so
  // 254 is the longest sender accepted.
  Settings longest{key, std::string(242, 'a') + "@example.com", ""};  // 254 bytes
  EXPECT_TRUE(longest.validate().has_value());
}

// An empty name is left out of the JSON instead of written as an empty string, and quotes inside
// values are escaped.
TEST(Settings, JsonLeavesOutAnEmptyName) {
  EXPECT_EQ((Settings{"re_12345678", "a@example.com", ""}.to_json()),
            R"({"api_key":"re_12345678","from":"a@example.com"})");
  EXPECT_EQ((Settings{"re_12345678", "a@example.com", "Jo \"J\""}.to_json()),
            R"({"api_key":"re_12345678","from":"a@example.com","name":"Jo \"J\""})");
}

// Letters and spaces pass unchanged. A comma, quotes, a backslash or angle brackets make the name
// quoted with backslash escapes. Non-ASCII bytes make it base64 encoded words, and an empty name
// leaves only the bare address.
TEST(FormatSender, QuotesOrEncodesTheNameWhereNeeded) {
  struct Case {
    std::string name, want;
  } cases[] = {
      {"", "a@example.com"},
      {"Studio", "Studio <a@example.com>"},
      {"Jane Doe", "Jane Doe <a@example.com>"},
      {"Doe, Jane", "\"Doe, Jane\" <a@example.com>"},
      {"Say \"hi\" \\ bye", "\"Say \\\"hi\\\" \\\\ bye\" <a@example.com>"},
      {"Jane <Doe>", "\"Jane <Doe>\" <a@example.com>"},
      {"J\xc3\xbcrgen", "=?utf-8?b?SsO8cmdlbg==?= <a@example.com>"},
      // Long names are split into several encoded words, never inside a character.
      {std::string(30, 'a') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
       "=?utf-8?b?YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhw6nDqcOpw6nDqcOpw6k=?= "
       "=?utf-8?b?w6k=?= <a@example.com>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_sender(c.name, "a@example.com"), c.want);
  }
}

}  // namespace
}  // namespace plim::mailer
