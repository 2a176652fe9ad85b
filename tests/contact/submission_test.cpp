// The field rules of the contact form, on the form body alone.
#include <gtest/gtest.h>

#include "contact/fixture.h"
#include "contact/submission.h"

namespace plim::contact {
namespace {

using testing::encode;
using testing::form;

// Each case must parse when err is empty, or fail with exactly that FormError; a body without the
// honeypot field still parses, while a repeated, unknown or differently cased field name gives
// kFields.
TEST(ReadSubmission, Rules) {
  const std::string e_acute = "\xC3\xA9";  // one character, two bytes
  // Lengths count characters, not bytes: name100 is 100 characters in 200 bytes and passes,
  // name101 is one over, and msg5000 is 2500 pairs of é and newline, 5000 characters in 7500
  // bytes.
  std::string name100, name101, msg5000;
  for (int i = 0; i < 100; ++i) name100 += e_acute;
  name101 = name100 + "x";
  for (int i = 0; i < 2500; ++i) msg5000 += e_acute + "\n";
  const std::string local64(64, 'a');
  // 64 + 1 + 185 + 4 = 254 bytes; email255 adds one more byte in front.
  const std::string email254 = local64 + "@" + std::string(185, 'b') + ".com";  // 254 bytes
  const std::string email255 = "a" + email254;

  struct Case {
    std::string label, body;
    // Empty means the body must be accepted.
    std::optional<FormError> err;
  } cases[] = {
      {"plain", form("Ada", "ada@example.net", "Hi"), {}},
      {"100 two-byte characters", form(name100, "ada@example.net", "Hi"), {}},
      {"5000 characters", form("Ada", "ada@example.net", msg5000), {}},
      {"254-byte address", form("Ada", email254, "Hi"), {}},
      {"no honeypot field", "name=Ada&email=ada%40example.net&message=Hi", {}},
      {"unknown field", form("Ada", "ada@example.net", "Hi") + "&subject=x", FormError::kFields},
      {"name twice", form("Ada", "ada@example.net", "Hi") + "&name=Bob", FormError::kFields},
      {"honeypot twice", form("Ada", "ada@example.net", "Hi") + "&website=", FormError::kFields},
      {"field name in another case", "Name=Ada&email=ada%40example.net&message=Hi",
       FormError::kFields},
      {"bad escape", "name=%zz&email=ada%40example.net&message=Hi", FormError::kMalformed},
      {"semicolon", "name=Ada;email=ada%40example.net&message=Hi", FormError::kMalformed},
      {"101 characters", form(name101, "ada@example.net", "Hi"), FormError::kValues},
      {"only spaces", form("   ", "ada@example.net", "Hi"), FormError::kValues},
      {"control in name",
       form("A\x01"
            "da",
            "ada@example.net", "Hi"),
       FormError::kValues},
      {"tab in name", form("A\tda", "ada@example.net", "Hi"), FormError::kValues},
      {"DEL in name",
       form("A\x7F"
            "da",
            "ada@example.net", "Hi"),
       FormError::kValues},
      {"C1 control in name",
       form("A\xC2\x85"
            "da",
            "ada@example.net", "Hi"),
       FormError::kValues},
      {"display name", form("Ada", "Ada <ada@example.net>", "Hi"), FormError::kValues},
      {"two addresses", form("Ada", "a@example.net, b@example.net", "Hi"), FormError::kValues},
      {"255-byte address", form("Ada", email255, "Hi"), FormError::kValues},
      {"no address", "name=Ada&message=Hi", FormError::kValues},
      {"empty message", form("Ada", "ada@example.net", ""), FormError::kValues},
      {"5001 characters", form("Ada", "ada@example.net", msg5000 + "x"), FormError::kValues},
      {"NUL in message", form("Ada", "ada@example.net", std::string("a\0b", 3)),
       FormError::kValues},
      {"invalid UTF-8 in message", form("Ada", "ada@example.net", "caf\xE9"), FormError::kValues},
      {"invalid UTF-8 in name", form("Ad\xFF", "ada@example.net", "Hi"), FormError::kValues},
  };
  // SCOPED_TRACE names the failing case, and ASSERT_FALSE ends the test before error() could be
  // read from a successful result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = read_submission(c.body);
    if (c.err) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), *c.err);
    } else {
      EXPECT_TRUE(got.has_value());
    }
  }
}

// Leading and trailing whitespace goes from name, email and message, including the two-byte
// no-break space, tabs and CR LF pairs, while line breaks inside the message stay; the fourth
// field, the honeypot, keeps its spaces.
TEST(ReadSubmission, TrimsTheFieldsButNotTheHoneypot) {
  auto got = read_submission(form("\u00A0 Ada Lovelace\n", " ada@example.net\t",
                                  "\r\n  Line one\r\nLine two\r\n\r\n", " x "));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->name, "Ada Lovelace");
  EXPECT_EQ(got->email, "ada@example.net");
  EXPECT_EQ(got->message, "Line one\r\nLine two");
  EXPECT_EQ(got->website, " x ");
}

}  // namespace
}  // namespace plim::contact
