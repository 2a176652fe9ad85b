#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "snips/sanitize.h"
#include "snips/sanitize_impl.h"
#include "snips/store.h"

namespace plim::snips {
namespace {

TEST(Sanitize, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"~(<div class="x"><p style="TEXT-ALIGN : Center">Hi</p></div>)~",
       R"~(<p style="text-align: center;">Hi</p>)~"},
      {R"~(<a href="javascript:alert(1)" target="_blank" onclick="x">go</a>)~",
       R"~(<a target="_blank" rel="noopener noreferrer">go</a>)~"},
      {R"~(<a href="//cdn/x">x</a>)~", "<a>x</a>"},
      {R"~(<a href="/contact">x</a>)~", R"~(<a href="/contact">x</a>)~"},
      {R"~(<a href="tel:123">x</a>)~", R"~(<a href="tel:123">x</a>)~"},
      {R"~(<a title="t" href="mailto:a@b.c" target="_self">x</a>)~",
       R"~(<a title="t" href="mailto:a@b.c">x</a>)~"},
      {R"~(<a href="HTTPS://x.test/a?b#c">x</a>)~", R"~(<a href="HTTPS://x.test/a?b#c">x</a>)~"},
      {R"~(<a href=" javascript:x">x</a>)~", "<a>x</a>"},
      {"<a href=\"java\tscript:x\">x</a>", "<a>x</a>"},
      {R"~(<a href="data:text/html,x">x</a>)~", "<a>x</a>"},
      {R"~(<a href="a%zzb">x</a>)~", "<a>x</a>"},
      {"<script>bad()</script>ok<br>", "ok<br>"},
      {"<p>one<p>two", "<p>one</p><p>two</p>"},
      {"a < b & \"c\"", "a &lt; b &amp; &#34;c&#34;"},
      {"<b>bold <i>both</b> italic</i>", "<b>bold <i>both</i></b><i> italic</i>"},
      {R"~(<img src=x onerror=alert(1)>text)~", "text"},
      {R"~(<svg><script>x</script></svg>after)~", "after"},
      {R"~(<table><tr><td>cell</td></tr></table>)~", "cell"},
      {R"~(<span style="color:red" class="a" class="b">x</span>)~",
       R"~(<span class="a">x</span>)~"},
      {R"~(<h2 style="text-align: left;">t</h2><hr><ul><li>i</li></ul>)~",
       R"~(<h2 style="text-align: left;">t</h2><hr><ul><li>i</li></ul>)~"},
      {"<!-- c --><p>x</p>", "<p>x</p>"},
      {"it's", "it&#39;s"},
      {"<pre>\n\n\nx</pre>", "<pre>\n\n\nx</pre>"},
      {R"~(<p style="text-align: center; color: red">x</p>)~", "<p>x</p>"},
  };
  for (const auto& c : cases) {
    auto out = Sanitize(c.in);
    ASSERT_TRUE(out) << c.in;
    EXPECT_EQ(*out, c.want) << c.in;
  }
  EXPECT_EQ(Sanitize(std::string(kMaxRichBytes + 1, 'a')).error().message(),
            "snip content exceeds 1 MiB");
}

TEST(CleanField, InlineOnlyUnlessRich) {
  EXPECT_EQ(CleanField("<p>x</p>", false).error().message(),
            "this multisnip field accepts inline formatting only");
  EXPECT_EQ(*CleanField("<strong>x</strong><br>", false), "<strong>x</strong><br>");
  EXPECT_EQ(*CleanField("<p>x</p>", true), "<p>x</p>");
  EXPECT_EQ(CleanField(std::string(kMaxFieldBytes + 1, 'a'), true).error().message(),
            "multisnip field exceeds 64 KiB");
}

// A tag with more distinct attributes than content has is cut down before tree construction;
// what comes out is what the same tag gives with only the attributes the sanitiser reads.
TEST(Sanitize, TagsWithManyAttributesKeepWhatIsRead) {
  std::string many;
  for (int i = 0; i < 5000; ++i)
    many += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  struct Case {
    std::string input, same_as;
  };
  const Case cases[] = {
      {"<a" + many + " title=\"T\" href=\"/menu\" target=_blank class=c>x</a>",
       "<a title=\"T\" href=\"/menu\" target=_blank class=c>x</a>"},
      {"<p" + many + " style=\"text-align: center\">y</p>",
       "<p style=\"text-align: center\">y</p>"},
      {"<a title=first" + many + " title=second href=\"javascript:x\">z</a>",
       "<a title=first href=\"javascript:x\">z</a>"},
      {"<table><input" + many + " type=hidden><tr><td>w</td></tr></table>",
       "<table><input type=hidden><tr><td>w</td></tr></table>"},
  };
  for (const auto& c : cases) {
    auto got = Sanitize(c.input);
    auto want = Sanitize(c.same_as);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    ASSERT_TRUE(want.has_value());
    EXPECT_EQ(*got, *want);
    EXPECT_EQ(*Sanitize(*got), *got);
  }
}

// Text already in the sanitiser's written form skips tree construction; everything else goes
// the long way. A wrong "yes" would let text through that a pass would change.
TEST(Sanitize, RecognisesItsOwnOutputOnly) {
  struct Case {
    const char* html;
    bool sanitized;
  };
  const Case cases[] = {
      {"", true},
      {"plain &amp; simple &lt;b&gt; &#34;q&#34; &#39;s&#39;", true},
      {"<p class=\"lead\" style=\"text-align: center;\">Hi <b>there</b><br>x</p>", true},
      {"<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>", true},
      {"<a title=\"t\" href=\"/menu\" target=\"_blank\" rel=\"noopener noreferrer\">m</a>", true},
      {"<h1><b><h2>x</h2></b></h1><blockquote><p>q</p></blockquote><hr>", true},
      {"<pre>code\n</pre>", true},
      {"<P>x</P>", false},                                 // written in lower case
      {"<br/>", false},                                    // written without the slash
      {"<p>x", false},                                     // every element is closed
      {"<b>x</i>", false},                                 // and closed in order
      {"<p>a<p>b</p></p>", false},                         // a paragraph closes the open one
      {"<p><ul><li>x</li></ul></p>", false},               // so does a list
      {"<h1><h2>x</h2></h1>", false},                      // a heading right inside a heading
      {"<li><b><li>x</li></b></li>", false},               // a list item reaches an open one
      {"<a href=\"/a\"><a href=\"/b\">x</a></a>", false},  // a link inside a link
      {"<pre>\nx</pre>", false},                           // the parser drops that line feed
      {"a\r\nb", false},                                   // a carriage return reads as a line feed
      {"&apos;", false},                                   // escaped as the sanitiser escapes
      {"<p style=\"text-align:center\">x</p>", false},
      {"<a href=\"javascript:x\">x</a>", false},
      {"<a target=\"_blank\" rel=\"noopener noreferrer\" title=\"t\">x</a>", true},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8d\x9e", true},  // any character a page may hold
      {"a\xc2\x81"
       "b",
       false},  // but C1 controls,
      {"a\xef\xb7\x90"
       "b",
       false},  // noncharacters,
      {"a\xf4\x8f\xbf\xbf"
       "b",
       false},
      {"a\x01b", false},  // C0 controls
      {"a\xc3"
       "b",
       false},  // and broken UTF-8 are replaced by the parser
      {"<p class=\"a\" class=\"b\">x</p>", false},
      {"<div>x</div>", false},
      {"<!-- c -->", false},
      {"<span>x</br></span>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(detail::is_sanitized(c.html), c.sanitized);
    if (c.sanitized) {
      auto pass = detail::sanitize_pass(c.html);
      ASSERT_TRUE(pass.has_value());
      EXPECT_EQ(*pass, c.html);
    }
  }
  EXPECT_FALSE(detail::is_sanitized(std::string("a\0b", 3)));  // the tree drops a NUL
}

// Classic payloads and every input of the tree-construction suite.
std::vector<std::string> hostile_inputs() {
  std::vector<std::string> inputs = {
      R"~(<IMG SRC="javascript:alert('XSS');">)~",
      R"~(<a href="&#106;avascript:alert(1)">x</a>)~",
      R"~(<a href="jav&#x09;ascript:alert(1)">x</a>)~",
      R"~(<body onload=alert(1)>)~",
      R"~(<iframe src=x></iframe>)~",
      R"~(<math><mi xlink:href="javascript:x">x</mi></math>)~",
      R"~(<a href="vbscript:x">x</a>)~",
      R"~(<p style="background:url(javascript:x)">x</p>)~",
      R"~(<<script>script>alert(1)<</script>/script>)~",
      R"~(<noscript><p title="</noscript><img src=x onerror=alert(1)>">)~",
      R"~(<template><script>x</script></template>)~",
      R"~(<form><button formaction=javascript:x>x</button></form>)~",
      R"~(<a href="  JAVASCRIPT:x">x</a>)~"};
  std::string dir = std::string(PLIM_SHARED_DIR) + "/testdata/html5lib-tests/tree-construction";
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".dat") continue;
    std::ifstream in(e.path());
    std::string line, data;
    bool reading = false;
    while (std::getline(in, line)) {
      if (line == "#data") {
        if (reading) inputs.push_back(data);
        data.clear();
        reading = true;
      } else if (line.size() > 1 && line[0] == '#') {
        if (reading) inputs.push_back(data);
        reading = false;
      } else if (reading) {
        data += (data.empty() ? "" : "\n") + line;
      }
    }
  }
  return inputs;
}

// The output holds no script, event handler, unsafe link or free style, and sanitising it
// again changes nothing.
TEST(Sanitize, HostileInputsGiveSafeStableOutput) {
  std::vector<std::string> inputs = hostile_inputs();
  ASSERT_GT(inputs.size(), 1500u);
  for (const auto& in : inputs) {
    auto out = Sanitize(in);
    if (!out) continue;  // refused (nesting or size): nothing to insert
    std::string lower;
    for (char c : *out) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower.find("<script"), std::string::npos) << in;
    EXPECT_EQ(lower.find("javascript:"), std::string::npos) << in;
    for (size_t at = lower.find('<'); at != std::string::npos; at = lower.find('<', at + 1)) {
      size_t end = lower.find('>', at);
      std::string tag = lower.substr(at, end - at);
      EXPECT_EQ(tag.find(" on"), std::string::npos) << in;
      size_t style = tag.find(" style=");
      if (style != std::string::npos) {
        EXPECT_EQ(tag.substr(style, 18), " style=\"text-align") << in;
      }
    }
    auto again = Sanitize(*out);
    ASSERT_TRUE(again) << in;
    EXPECT_EQ(*again, *out) << in;
    // What is recognised as sanitised must be what a pass gives back, both for the suite's
    // inputs and for the sanitiser's own output.
    for (const std::string* text : {&in, static_cast<const std::string*>(&*out)}) {
      if (!detail::is_sanitized(*text)) continue;
      auto pass = detail::sanitize_pass(*text);
      ASSERT_TRUE(pass) << *text;
      EXPECT_EQ(*pass, *text) << in;
    }
  }
}

// Whether the ordered pass takes `html`; where it does, its output must be the tree's.
bool ordered_pass_takes(const std::string& html) {
  auto ordered = detail::ordered_pass(html);
  if (!ordered) return false;
  auto tree = detail::tree_pass(html);
  EXPECT_TRUE(tree) << html;
  if (tree) {
    EXPECT_EQ(*ordered, *tree) << html;
  }
  return true;
}

// The pass without a tree must give exactly what the tree gives, wherever it takes the input.
TEST(Sanitize, OrderedPassAgreesWithTheTree) {
  std::vector<std::string> inputs = hostile_inputs();
  size_t taken = 0;
  for (const auto& in : inputs) taken += ordered_pass_takes(in);
  EXPECT_GT(taken, 100u);  // the comparison must cover the pass, not only its refusals
}

// Random sequences of the tags the ordered pass follows, and a few it leaves to the tree: the
// shapes of markup the tree-construction suite rarely has (lists in paragraphs in list items,
// stray end tags, line feeds after pre).
TEST(Sanitize, OrderedPassAgreesOnRandomMarkup) {
  // The vocabulary, separated by "|".
  const std::string vocabulary =
      "<p>|</p>|<div>|</div>|<ul>|</ul>|<ol>|</ol>|<li>|</li>|<h1>|</h1>|<h2>|</h2>|<pre>|</pre>|"
      "<b>|</b>|<i>|</i>|<em>|</em>|<a href=/x>|</a>|<span class=c>|</span>|<br>|</br>|<hr>|"
      "<img>|</img>|<blockquote>|</blockquote>|<sub>|</sub>|<table>|<td>|<!---->|\n|x| |&amp;|"
      "<p style=\"text-align:right\">";
  std::vector<std::string> words;
  for (size_t at = 0, bar = 0; bar != std::string::npos; at = bar + 1) {
    bar = vocabulary.find('|', at);
    words.push_back(vocabulary.substr(at, bar - at));
  }
  std::mt19937 random(20261214);
  std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
  std::uniform_int_distribution<int> length(1, 24);
  size_t taken = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string html;
    for (int k = length(random); k > 0; --k) html += words[pick(random)];
    taken += ordered_pass_takes(html);
    if (HasFailure()) break;
  }
  EXPECT_GT(taken, 2000u);
}

// What editors and pasted documents send is taken without a tree (and agrees with it);
// markup the tree would reorder, and characters the parser replaces, are left to the tree.
TEST(Sanitize, OrderedPassTakesEditorMarkupOnly) {
  struct Case {
    std::string html;
    bool taken;
  } cases[] = {
      {R"(<p style="text-align: center">Fresh <b>bread</b> &amp; <a href="/m" target="_blank">more</a></p>)",
       true},
      {"<div><div>one</div><div>two<br></div></div>", true},
      {"<p>one<p>two<ul><li>a<li>b</ul>", true},
      {"<h1>t<h2>u</h2>", true},
      {"</p>x<p>y", true},
      {"<pre>\n\nx</pre><pre><!---->\nx</pre><pre></ul>\n</pre>", true},
      {"<li>a<div>b<li>c", true},
      {"<p>a</span>b</p>", true},
      {"<b>x</b></b></i><img src=x><hr/>", true},
      {"<!doctype html><p>x", true},
      {"<b>bold <i>both</b> italic</i>", false},  // the adoption agency
      {"<p><b>x<p>y", false},                     // b is reopened in the second paragraph
      {"<a href=x>1<a href=y>2", false},
      {"<table><tr><td>x", false},
      {"<script>x</script>", false},
      {"<h1>x</h2>", false},             // the depth estimate keeps h1 open
      {"<li><blockquote><li>x", false},  // the estimate reaches the outer item
      {"<p>x<hr>", false},
      {"<a title=1 title href=x>y</a>", false},  // Gumbo drops href after a bare repeat
      {"<span>a<p>b</span>c", false},            // ignored here, popped by the estimate
      {"a\rb", true},                            // CR LF and CR read as LF
      {"a&#13;b", false},
      {"c&#3888888888il8", false},  // Gumbo's number overflows
      {std::string("a\0b", 3), false},
      {std::string("<a title=\"x\"\0target=_blank>y</a>", 32), false},  // Gumbo drops the NUL
      {"a\xc2\x80"
       "b",
       false},  // a C1 control
      {"<p title=\"\xc2\x85\">x</p>", false},
      {[] {
         std::string deep;
         for (int i = 0; i < 300; ++i) deep += "<span>";
         return deep;
       }(),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(ordered_pass_takes(c.html), c.taken) << c.html;
}

}  // namespace
}  // namespace plim::snips
