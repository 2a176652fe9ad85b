// Tokenizer behaviour that later consumers rely on beyond the html5lib suite: raw spans,
// raw-text elements, token kinds, attribute decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/tokenizer.h"

namespace plim::html {
namespace {

// One line per token: kind, offset, name or text; "|raw" appended.
std::vector<std::string> describe(std::string_view input, TokenizerOptions opt = {}) {
  // Drains the tokenizer and renders each token as kind:name-or-text, then its attributes as
  // name=value, then "@offset|raw". The end_of_input token is not listed.
  Tokenizer tz(input, opt);
  std::vector<std::string> out;
  for (;;) {
    Token t = tz.next();
    if (t.kind == TokenKind::end_of_input) break;
    std::string s;
    switch (t.kind) {
      case TokenKind::text:
        s = "text:" + std::string(t.text);
        break;
      case TokenKind::start_tag:
        s = "start:" + std::string(t.name);
        break;
      case TokenKind::end_tag:
        s = "end:" + std::string(t.name);
        break;
      case TokenKind::self_closing_tag:
        s = "self:" + std::string(t.name);
        break;
      case TokenKind::comment:
        s = "comment:" + std::string(t.text);
        break;
      case TokenKind::doctype:
        s = "doctype:" + std::string(t.name);
        break;
      default:
        break;
    }
    for (const Attribute& a : t.attributes)
      s += " " + std::string(a.name) + "=" + std::string(a.value);
    out.push_back(s + "@" + std::to_string(t.offset) + "|" + std::string(t.raw));
  }
  return out;
}

using Lines = std::vector<std::string>;

// Offsets add up. "<p class=x>" is 11 bytes starting at 1, so b is at 12 and </p> at 13. CR LF
// after the doctype decodes to one \n while raw keeps both bytes. Markup that yields no token,
// like "</>" or an unfinished tag at end of input, stays in the raw span of the surrounding text,
// even an empty one. A stray "</3" and CDATA outside foreign content become comments.
TEST(Tokenizer, TokensCarryExactContiguousRawSpans) {
  struct Case {
    std::string input;
    Lines want;
  } cases[] = {
      {"a<p class=x>b</p>",
       {"text:a@0|a", "start:p class=x@1|<p class=x>", "text:b@12|b", "end:p@13|</p>"}},
      {"<BR/>x<!-- c -->", {"self:br@0|<BR/>", "text:x@5|x", "comment: c @6|<!-- c -->"}},
      {"<!DOCTYPE html>\r\n<p>",
       {"doctype:html@0|<!DOCTYPE html>", "text:\n@15|\r\n", "start:p@17|<p>"}},
      // Dropped bytes stay in the raw span of the surrounding text.
      {"a</>b", {"text:ab@0|a</>b"}},
      {"x<a href", {"text:x@0|x<a href"}},
      {"<a", {"text:@0|<a"}},
      {"a < b", {"text:a < b@0|a < b"}},
      {"</3 x>y", {"comment:3 x@0|</3 x>", "text:y@6|y"}},
      {"<![CDATA[x]]>", {"comment:[CDATA[x]]@0|<![CDATA[x]]>"}},
      {"<!--x", {"comment:x@0|<!--x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.input), c.want) << c.input;
}

// By default these start tags switch the content state. Markup inside is text until an end tag
// with the same name, matched regardless of case and allowing spaces before ">". title and
// textarea decode references; the others keep them literal. The self-closing <textarea/> still
// switches. Inside <!--...--> in a script, an inner </script> does not end the text. plaintext and
// an unclosed iframe run to end of input.
TEST(Tokenizer, RawTextElementContentIsOneTextToken) {
  struct Case {
    std::string input;
    Lines want;
  } cases[] = {
      {"<script>if (a<b && c) x='</p>'</script>",
       {"start:script@0|<script>", "text:if (a<b && c) x='</p>'@8|if (a<b && c) x='</p>'",
        "end:script@30|</script>"}},
      {"<style>p>a{}</STYLE >",
       {"start:style@0|<style>", "text:p>a{}@7|p>a{}", "end:style@12|</STYLE >"}},
      {"<title>a&amp;<b></title>",
       {"start:title@0|<title>", "text:a&<b>@7|a&amp;<b>", "end:title@16|</title>"}},
      {"<textarea/>x</textarea>",
       {"self:textarea@0|<textarea/>", "text:x@11|x", "end:textarea@12|</textarea>"}},
      {"<noscript><p></noscript>",
       {"start:noscript@0|<noscript>", "text:<p>@10|<p>", "end:noscript@13|</noscript>"}},
      {"<plaintext></plaintext>",
       {"start:plaintext@0|<plaintext>", "text:</plaintext>@11|</plaintext>"}},
      {"<xmp>&amp;</xmp>", {"start:xmp@0|<xmp>", "text:&amp;@5|&amp;", "end:xmp@10|</xmp>"}},
      {"<script><!--<script></script>--></script>x",
       {"start:script@0|<script>", "text:<!--<script></script>-->@8|<!--<script></script>-->",
        "end:script@32|</script>", "text:x@41|x"}},
      // Unclosed: the rest of the input is the text.
      {"<iframe><b>", {"start:iframe@0|<iframe>", "text:<b>@8|<b>"}},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.input), c.want) << c.input;

  // With raw_text_elements off, <script> leaves the state at data, so <b> is a tag.
  TokenizerOptions plain;
  plain.raw_text_elements = false;
  EXPECT_EQ(describe("<script><b>", plain), (Lines{"start:script@0|<script>", "start:b@8|<b>"}));
}

// Starting in rcdata with last_start_tag title, only </title> ends the text; </b> stays literal
// and &lt; decodes. "a</b>&lt;" is 9 bytes, so </title> starts at 9, and being 8 bytes, c starts
// at 17.
TEST(Tokenizer, StartsInGivenStateWithLastStartTag) {
  TokenizerOptions opt;
  opt.initial_state = ContentState::rcdata;
  opt.last_start_tag = "title";
  EXPECT_EQ(describe("a</b>&lt;</title>c", opt),
            (Lines{"text:a</b><@0|a</b>&lt;", "end:title@9|</title>", "text:c@17|c"}));
}

// set_state after a start tag replaces the state that tag selected, here returning to data so <b>
// is a tag.
TEST(Tokenizer, SetStateOverridesRawTextAfterStartTag) {
  Tokenizer tz("<style><b></b>");
  EXPECT_EQ(tz.next().name, "style");
  tz.set_state(ContentState::data);  // e.g. <style> inside <svg>
  Token b = tz.next();
  EXPECT_EQ(b.kind, TokenKind::start_tag);
  EXPECT_EQ(b.name, "b");
}

// Names are lower-cased and a repeated attribute keeps its first value. In values, a legacy
// reference without ";" stays literal before "=" or an alphanumeric, but decodes elsewhere, such
// as &not before "d" and at the end. &#0; and &#x80; are remapped as in unescape. Valueless
// attributes get empty values, end-tag attributes are dropped, and CR LF becomes \n.
TEST(Tokenizer, AttributesDecodedLowerCasedFirstKept) {
  struct Case {
    std::string input;
    std::string want;
  } cases[] = {
      {"<A HREF='x' Href=y>", "start:a href=x"},
      // Legacy names without ";" stay literal in attribute values before "=" or alphanumerics.
      {"<a href=\"?a=1&amp=2&ampb&amp;c&not;d&notx&not\">",
       "start:a href=?a=1&amp=2&ampb&c\xC2\xAC"
       "d&notx\xC2\xAC"},
      {"<a title=&#x26;&#38;&#0;&#x80;>", "start:a title=&&\xEF\xBF\xBD\xE2\x82\xAC"},
      {"<a b c=\"\" d/>", "self:a b= c= d="},
      {"</a class=x>", "end:a"},
      {"<p a=\"x\r\ny\">", "start:p a=x\ny"},
  };
  for (const auto& c : cases) {
    auto lines = describe(c.input);
    // Each input is a single tag, so exactly one line. The comparison drops everything from "@"
    // on.
    ASSERT_EQ(lines.size(), 1u) << c.input;
    EXPECT_EQ(lines[0].substr(0, lines[0].find('@')), c.want) << c.input;
  }
}

TEST(Tokenizer, TextDecodesReferencesAndNewlines) {
  // Unlike attribute values, text decodes the longest legacy prefix of &notit; and keeps "it;".
  // &amp without ";" decodes, and an unknown name stays literal. Each lone CR becomes \n, while
  // raw keeps the source bytes.
  Tokenizer tz("a&notit; &amp &lt;&#x1F600;&bogus;\r\rb");
  Token t = tz.next();
  EXPECT_EQ(t.kind, TokenKind::text);
  EXPECT_EQ(t.text, "a\xC2\xACit; & <\xF0\x9F\x98\x80&bogus;\n\nb");
  EXPECT_EQ(t.raw, "a&notit; &amp &lt;&#x1F600;&bogus;\r\rb");
  EXPECT_EQ(tz.next().kind, TokenKind::end_of_input);
  // After the input is used up, every further call keeps returning end_of_input.
  EXPECT_EQ(tz.next().kind, TokenKind::end_of_input);
}

TEST(Tokenizer, ManyDuplicateAttributesKeepFirstOfEach) {
  std::string input = "<p";
  // 200 attributes cycle through 50 names, and the first occurrence of a(i%50) has value i. So 50
  // remain in first-seen order, a7 keeps "7" and a49 keeps "49".
  for (int i = 0; i < 200; ++i) input += " a" + std::to_string(i % 50) + "=" + std::to_string(i);
  input += ">";
  Tokenizer tz(input);
  Token t = tz.next();
  ASSERT_EQ(t.attributes.size(), 50u);
  EXPECT_EQ(t.attributes[7].name, "a7");
  EXPECT_EQ(t.attributes[7].value, "7");
  ASSERT_NE(t.find("a49"), nullptr);
  EXPECT_EQ(t.find("a49")->value, "49");
  EXPECT_EQ(t.find("b"), nullptr);
}

TEST(Tokenizer, DoctypeIds) {
  // Public and system ids may use either quote kind. Both being present, and force_quirks unset,
  // is what this doctype must give.
  Tokenizer tz(R"(<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01//EN" 'x'>)");
  Token t = tz.next();
  ASSERT_EQ(t.kind, TokenKind::doctype);
  EXPECT_TRUE(t.has_public_id && t.has_system_id && !t.force_quirks);
  EXPECT_EQ(t.public_id, "-//W3C//DTD HTML 4.01//EN");
  EXPECT_EQ(t.system_id, "x");
}

}  // namespace
}  // namespace plim::html
