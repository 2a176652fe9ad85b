/*
 * Table checks of parse_address and is_bare_address. parse_address accepts a bare address, a
 * display name with an angle-bracketed address, a quoted name or local part, a trailing
 * parenthesised comment, a bracketed IP literal and UTF-8 in the local part. It returns name and
 * address with quotes, comments and outer spaces removed. It refuses lists, unbalanced brackets or
 * comments, leading or doubled dots, spaces and invalid UTF-8.
 */
#include <gtest/gtest.h>

#include "mailer/address.h"

namespace plim::mailer {
namespace {

TEST(ParseAddress, Table) {
  struct Case {
    std::string in;
    // For refused inputs name and address are not compared.
    bool ok;
    std::string name, address;
  } cases[] = {
      {"owner@example.com", true, "", "owner@example.com"},
      {"  owner@example.com ", true, "", "owner@example.com"},
      {"first.last+tag@sub.example.co", true, "", "first.last+tag@sub.example.co"},
      {"Jane Doe <jane@example.com>", true, "Jane Doe", "jane@example.com"},
      {"\"Doe, Jane\" <jane@example.com>", true, "Doe, Jane", "jane@example.com"},
      {"<jane@example.com>", true, "", "jane@example.com"},
      {"jane@example.com (Jane)", true, "", "jane@example.com"},
      {"\"jane doe\"@example.com", true, "", "jane doe@example.com"},
      {"jane@[192.0.2.1]", true, "", "jane@[192.0.2.1]"},
      {"j\xc3\xbcrgen@example.com", true, "", "j\xc3\xbcrgen@example.com"},
      {"jane@localhost", true, "", "jane@localhost"},
      {"", false, "", ""},
      {"jane", false, "", ""},
      {"@example.com", false, "", ""},
      {"jane@", false, "", ""},
      {".jane@example.com", false, "", ""},
      {"ja..ne@example.com", false, "", ""},
      {"jane@example..com", false, "", ""},
      {"a@b.com, c@d.com", false, "", ""},
      {"Jane <jane@example.com", false, "", ""},
      {"jane@example.com (unclosed", false, "", ""},
      {"ja ne@example.com", false, "", ""},
      {"jane@exa mple.com", false, "", ""},
      {"bad\xff@example.com", false, "", ""},
  };
  for (const auto& c : cases) {
    auto r = parse_address(c.in);
    ASSERT_EQ(r.has_value(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(r->name, c.name) << c.in;
      EXPECT_EQ(r->address, c.address) << c.in;
    }
  }
}

// is_bare_address accepts only a plain address: a display name, angle brackets, a comment, quoting
// or a leading space each make it false, even where parse_address accepts the string.
TEST(IsBareAddress, RejectsNamesQuotingAndComments) {
  EXPECT_TRUE(is_bare_address("owner@example.com"));
  EXPECT_FALSE(is_bare_address("Owner <owner@example.com>"));
  EXPECT_FALSE(is_bare_address("<owner@example.com>"));
  EXPECT_FALSE(is_bare_address("owner@example.com (x)"));
  EXPECT_FALSE(is_bare_address("\"owner\"@example.com"));
  EXPECT_FALSE(is_bare_address(" owner@example.com"));
}

}  // namespace
}  // namespace plim::mailer
