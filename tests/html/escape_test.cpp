/*
 * Checks that escape rewrites the five characters & < > " ' as references and leaves every other
 * byte alone, and that unescape decodes named, legacy, numeric and invalid reference forms and
 * inverts escape.
 */
#include <gtest/gtest.h>

#include "html/escape.h"

namespace plim::html {
namespace {

TEST(Escape, FiveCharacters) {
  // Both quote kinds become numeric references (&#34; and &#39;), not named ones.
  EXPECT_EQ(escape(R"(<a href="x">Tom & 'Jerry'</a>)"),
            "&lt;a href=&#34;x&#34;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;");
  // Multibyte UTF-8 passes through unchanged.
  EXPECT_EQ(escape("plain \xC2\xA0 text"), "plain \xC2\xA0 text");
  EXPECT_EQ(escape(""), "");
}

TEST(Unescape, DecodesEveryReferenceForm) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"&amp;&lt;&gt;&quot;&#39;", "&<>\"'"},
      {"&amp &lt", "& <"},                              // legacy names without ";"
      {"&notit; &notin;", "\xC2\xACit; \xE2\x88\x89"},  // longest match
      {"&#65;&#x42;&#X43", "ABC"},
      {"&#0;&#xD800;&#x110000;&#99999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#x80;&#x81;", "\xE2\x82\xAC\xC2\x81"},  // windows-1252 mapping, except unmapped
      {"&bogus; & &# &#x; &", "&bogus; & &# &#x; &"},
      {"&NotNestedGreaterGreater;", "\xE2\xAA\xA2\xCC\xB8"},  // two code points
      {"no references", "no references"},
  };
  for (const auto& c : cases) EXPECT_EQ(unescape(c.in), c.want) << c.in;
}

TEST(Unescape, InvertsEscape) {
  std::string s = "<p title=\"a & b\">it's</p>";
  // Whatever escape produces must decode back to the original string.
  EXPECT_EQ(unescape(escape(s)), s);
}

}  // namespace
}  // namespace plim::html
