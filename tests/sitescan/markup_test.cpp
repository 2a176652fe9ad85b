// The pre-check that lets scans skip templates without snip markup: it must never miss a way
// the tokenizer can present the word.
#include "sitescan/markup.h"

#include <gtest/gtest.h>

#include "sitescan/media_bindings.h"
#include "sitescan/multisnips.h"
#include "sitescan/regions.h"

namespace plim::sitescan {
namespace {

TEST(MayMention, Table) {
  struct Case {
    std::string text, word;
    bool want;
  } cases[] = {
      {"<p>plain text</p>", "snip", false},
      {"", "snip", false},
      {"sni", "snip", false},
      {"<p snip>", "snip", true},
      {"<p SNIP>", "snip", true},
      {"<p sNiP>", "snip", true},
      {"{snip a7Km2pQ9xB}", "snip", true},
      {"ends with snip", "snip", true},
      {"<div MultiSnip=\"x\">", "multisnip", true},
      {"<p title=\"&amp; &lt; &#169; &#x2014; &#1234;\">", "snip", false},
      {"<img src=\"{&#115;nip a.src}\">", "snip", true},   // decimal "s"
      {"<img src=\"{&#x73;nip a.src}\">", "snip", true},   // hexadecimal "s"
      {"<img src=\"{&#X0073nip a.src}\">", "snip", true},  // leading zeros, no semicolon
      {"<img src=\"{&#0000000115;nip a.src}\">", "snip", true},
      {"<p>&#65</p>", "plim", true},  // any letter counts
      {"<p>&#</p><p>&#x</p>", "snip", false},
      {"<p>&#64; &#91; &#x7b;</p>", "snip", false},  // "@", "[", "{"
      {"<p>&#65536;</p>", "snip", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(markup::may_mention(c.text, c.word), c.want) << c.text << " / " << c.word;
  }
}

// The word is found at every position of a longer text, across the blocks the search
// compares at once, and a near miss is not taken for it.
TEST(MayMention, EveryPosition) {
  const std::string filler(50, 'x');
  for (std::string word : {"snip", "plim", "multisnip"}) {
    std::string upper = word;
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    for (size_t at = 0; at + word.size() <= filler.size(); ++at) {
      for (const std::string& spelled : {word, upper}) {
        std::string text = filler;
        text.replace(at, spelled.size(), spelled);
        EXPECT_TRUE(markup::may_mention(text, word)) << text;
        text[at + word.size() - 1] = '_';  // the last letter differs
        EXPECT_FALSE(markup::may_mention(text, word)) << text;
      }
    }
  }
}

// Snip markup spelled through character references is still found by the scans.
TEST(MayMention, ScansStillSeeReferencedSnips) {
  auto bindings = scan_media_bindings("a.html", "<img src=\"{&#115;nip a7Km2pQ9xB.src}\">");
  ASSERT_FALSE(bindings);
  EXPECT_EQ(bindings.error().message(), "a.html:1: media snips require a alt binding");

  auto regions = scan_regions("a.html", "<p title=\"{&#x73;nip a7Km2pQ9xB}\">x</p>", {});
  ASSERT_FALSE(regions);
  EXPECT_EQ(regions.error().message(), "a.html:1: rich snips are not allowed in attributes");

  auto plain = scan_regions("a.html", "<h1>Title</h1><p>text &amp; more</p>", {});
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->regions.empty());
  EXPECT_TRUE(plain->referenced.empty());
}

}  // namespace
}  // namespace plim::sitescan
