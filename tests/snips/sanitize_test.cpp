#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "snips/sanitize.h"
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

// Every input of the tree-construction suite plus classic payloads: the output holds no
// script, event handler, unsafe link or free style, and sanitising it again changes nothing.
TEST(Sanitize, HostileInputsGiveSafeStableOutput) {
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
  }
}

}  // namespace
}  // namespace plim::snips
