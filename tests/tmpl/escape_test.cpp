// Contextual escaping: hostile values in every context, and templates that cannot be
// escaped safely.
#include <gtest/gtest.h>

#include "fixture.h"

namespace plim::tmpl {
namespace {

using testing::FakeSite;

// Checks contextual escaping end to end. Each Contexts row renders a template with its JSON value
// bound to v and compares the exact output. The rows cover HTML text, quoted and unquoted
// attributes, title and textarea, URL attributes, srcset, style, event handlers, srcdoc documents
// and attribute names. javascript: and data: URLs are replaced by #ZgotmplZ, and rejected CSS
// values or attribute names by ZgotmplZ. Refusals rows are templates whose output context cannot
// be pinned down or escaped, and each must fail with its exact error. The last tests cover rich
// snip HTML and layout slots.
struct Case {
  const char* name;
  const char* text;
  // Raw JSON text that the test splices into {"v": ...}, so string values keep their quotes here.
  const char* value;  // JSON
  const char* want;
};

// In unquoted attributes spaces and = become &#32; and &#61;, and an empty value prints as "" so
// the next attribute is not absorbed. While a value could still form the URL scheme it is
// filtered, even after a java prefix. After /u/ or ?q= it is only percent-encoded, and the query
// part also encodes & and /. Non-string values in JavaScript are padded with spaces, so 1-{v} with
// -1 gives 1- -1 rather than a decrement. In srcdoc, plain text is escaped once for the nested
// document and once more for the attribute.
const Case kCases[] = {
    {"text", "<p>{v}</p>", R"j("<script>alert(1)</script>")j",
     "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"},
    {"text quotes", "<p>{v}</p>", R"j("a'b\"c&d")j", "<p>a&#39;b&#34;c&amp;d</p>"},
    {"double quoted attribute", "<a title=\"{v}\">", R"j("\" onmouseover=\"x")j",
     "<a title=\"&#34; onmouseover=&#34;x\">"},
    {"single quoted attribute", "<a title='{v}'>", R"j("' onmouseover='x")j",
     "<a title='&#39; onmouseover=&#39;x'>"},
    {"unquoted attribute", "<a title={v}>", R"j("x onmouseover=alert(1)")j",
     "<a title=x&#32;onmouseover&#61;alert(1)>"},
    {"unquoted empty value", "<input value={v} checked>", R"j("")j", "<input value=\"\" checked>"},
    {"newline in attribute", "<a title=\"{v}\" alt={v}>", R"j("a\nb")j",
     "<a title=\"a\nb\" alt=a&#10;b>"},
    {"rcdata title", "<title>{v}</title>", R"j("</title><script>")j",
     "<title>&lt;/title&gt;&lt;script&gt;</title>"},
    {"rcdata textarea", "<textarea>{v}</textarea>", R"j("</textarea>")j",
     "<textarea>&lt;/textarea&gt;</textarea>"},
    {"javascript url", "<a href=\"{v}\">", R"j("javascript:alert(1)")j", "<a href=\"#ZgotmplZ\">"},
    {"javascript url any case", "<a href=\"{v}\">", R"j(" JaVaScRiPt:alert(1)")j",
     "<a href=\"#ZgotmplZ\">"},
    {"data url", "<img src=\"{v}\">", R"j("data:text/html,x")j", "<img src=\"#ZgotmplZ\">"},
    {"https url normalised", "<a href=\"{v}\">", R"j("https://x.test/a b?q=1&r=<2>")j",
     "<a href=\"https://x.test/a%20b?q=1&amp;r=%3C2%3E\">"},
    {"mailto url", "<a href=\"{v}\">", R"j("mailto:a@b.test")j", "<a href=\"mailto:a@b.test\">"},
    {"relative url", "<a href=\"{v}\">", R"j("/a/b:c")j", "<a href=\"/a/b:c\">"},
    {"unquoted url", "<a href={v}>", R"j("javascript:x")j", "<a href=#ZgotmplZ>"},
    {"unquoted url space", "<a href={v}>", R"j("/a b")j", "<a href=/a%20b>"},
    {"url query part", "<a href=\"/search?q={v}\">", R"j("a&b c/d\"")j",
     "<a href=\"/search?q=a%26b%20c%2Fd%22\">"},
    {"url path part", "<a href=\"/u/{v}\">", R"j("javascript:x")j", "<a href=\"/u/javascript:x\">"},
    {"url after value filtered", "<a href=\"{v}{v}\">", R"j("javascript:x")j",
     "<a href=\"#ZgotmplZ#ZgotmplZ\">"},
    {"url prefix then value filtered", "<a href=\"java{v}\">", R"j("script:alert(1)")j",
     "<a href=\"java#ZgotmplZ\">"},
    {"url query via reference", "<a href=\"/x&#63;q={v}\">", R"j("a b")j",
     "<a href=\"/x&#63;q=a%20b\">"},
    {"data-src is a url", "<div data-src=\"{v}\">", R"j("javascript:x")j",
     "<div data-src=\"#ZgotmplZ\">"},
    {"srcset", "<img srcset=\"{v}\">", R"j("javascript:alert(1) 1x, /a\".png 2x")j",
     "<img srcset=\"#ZgotmplZ, /a%22.png 2x\">"},
    {"srcset bad descriptor", "<img srcset=\"{v}\">", R"j("/a.png 2x\" onerror=\"x")j",
     "<img srcset=\"#ZgotmplZ\">"},
    {"style value", "<p style=\"color: {v}\">", R"j("red")j", "<p style=\"color: red\">"},
    {"style value hostile", "<p style=\"color: {v}\">", R"j("red;background:url(javascript:x)")j",
     "<p style=\"color: ZgotmplZ\">"},
    {"style expression", "<p style=\"width: {v}\">", R"j("expression(alert(1))")j",
     "<p style=\"width: ZgotmplZ\">"},
    {"style string", "<p style=\"font-family: '{v}'\">", R"j("a';x")j",
     "<p style=\"font-family: 'a\\27\\3bx'\">"},
    {"style url", "<p style=\"background: url({v})\">", R"j("javascript:alert(1)")j",
     "<p style=\"background: url(#ZgotmplZ)\">"},
    {"style url escapes paren", "<p style=\"background: url({v})\">", R"j("/a b)x")j",
     "<p style=\"background: url(/a%20b%29x)\">"},
    {"onclick value", "<button onclick=\"f({v})\">", R"j("\");alert(1);(\"")j",
     "<button onclick=\"f(&#34;\\u0022);alert(1);(\\u0022&#34;)\">"},
    {"onclick string", "<button onclick=\"f('{v}')\">", R"j("'+alert(1)+'")j",
     "<button onclick=\"f('\\u0027\\u002balert(1)\\u002b\\u0027')\">"},
    {"onclick newline", "<button onclick=\"f('{v}')\">", R"j("a\nb</script>")j",
     "<button onclick=\"f('a\\nb\\u003c\\/script\\u003e')\">"},
    {"onclick number", "<button onclick=\"f(1-{v})\">", "-1", "<button onclick=\"f(1- -1 )\">"},
    {"onclick object", "<button onclick=\"f({v})\">", R"j({"a":"</script>"})j",
     "<button onclick=\"f( {&#34;a&#34;:&#34;\\u003c/script\\u003e&#34;} )\">"},
    {"onclick regexp", "<button onclick=\"x.match(/{v}/)\">", R"j("a/b(")j",
     "<button onclick=\"x.match(/a\\/b\\(/)\">"},
    {"onclick after division", "<button onclick=\"f(a / 2, '{v}')\">", R"j("'")j",
     "<button onclick=\"f(a / 2, '\\u0027')\">"},
    {"onclick quote by reference", "<button onclick=\"f(&#39;{v}&#39;)\">", R"j("x')")j",
     "<button onclick=\"f(&#39;x\\u0027)&#39;)\">"},
    {"unquoted onclick", "<button onclick=f({v})>", R"j("a b")j",
     "<button onclick=f(&#34;a&#32;b&#34;)>"},
    {"srcdoc escaped twice", "<iframe srcdoc=\"{v}\">", R"j("<script>x</script>")j",
     "<iframe srcdoc=\"&amp;lt;script&amp;gt;x&amp;lt;/script&amp;gt;\">"},
    {"srcdoc attribute of a nested tag", "<iframe srcdoc=\"<img src=x alt={v}>\">",
     R"j("x onerror=parent.document.title=1")j",
     "<iframe srcdoc=\"<img src=x "
     "alt=x&amp;#32;onerror&amp;#61;parent.document.title&amp;#61;1>\">"},
    {"srcdoc event handler", "<iframe srcdoc=\"<img src=x onerror={v}>\">", R"j("alert(1)")j",
     "<iframe srcdoc=\"<img src=x onerror=&amp;#34;alert(1)&amp;#34;>\">"},
    {"srcdoc url", "<iframe srcdoc=\"<iframe src={v}>\">", R"j("javascript:alert(1)")j",
     "<iframe srcdoc=\"<iframe src=#ZgotmplZ>\">"},
    {"srcdoc quoted by reference", "<iframe srcdoc=\"<a href=&quot;{v}&quot;>x</a>\">",
     R"j("javascript:x")j", "<iframe srcdoc=\"<a href=&quot;#ZgotmplZ&quot;>x</a>\">"},
    {"srcdoc style", "<iframe srcdoc='<p style=\"color: {v}\">x</p>'>",
     R"j("red;background:url(javascript:x)")j",
     "<iframe srcdoc='<p style=\"color: ZgotmplZ\">x</p>'>"},
    {"srcdoc text", "<iframe srcdoc=\"<p>{v}</p>\">", R"j("<script>x</script>")j",
     "<iframe srcdoc=\"<p>&amp;lt;script&amp;gt;x&amp;lt;/script&amp;gt;</p>\">"},
    {"param value", "<object><param name=\"src\" value=\"{v}\"></object>",
     R"j("javascript:alert(1)")j", "<object><param name=\"src\" value=\"#ZgotmplZ\"></object>"},
    {"meta content without refresh", "<meta name=\"description\" content=\"{v}\">",
     R"j("0;url=javascript:x")j", "<meta name=\"description\" content=\"0;url=javascript:x\">"},
    {"attribute name", "<input {v}>", R"j("onclick=alert(1)")j", "<input ZgotmplZ>"},
    {"attribute name plain", "<input {v}>", R"j("checked")j", "<input checked>"},
    {"attribute name url", "<a {v}=\"javascript:x\">", R"j("href")j",
     "<a ZgotmplZ=\"javascript:x\">"},
    {"null prints nothing", "<a title=\"{v}\" onclick=\"f({v})\">", "null",
     "<a title=\"\" onclick=\"f( null )\">"},
    {"conditional attribute", "<input {#if v}checked{/if}>", "true", "<input checked>"},
    {"conditional attribute value", "<p class=\"{#if v}a{:else}b{/if}\" title=\"{v}\">", "true",
     "<p class=\"a\" title=\"true\">"},
    {"attribute after conditional", "<img{#if v} data-x=\"1\"{/if} src=\"{v}\">",
     R"j("javascript:")j", "<img data-x=\"1\" src=\"#ZgotmplZ\">"},
    {"loop in attribute", "<p class=\"{#each v as c}{c} {/each}\">", R"j(["a","b\""])j",
     "<p class=\"a b&#34; \">"},
    {"loop of links", "{#each v as u}<a href=\"{u}\">{u}</a>{/each}", R"j(["/a","javascript:x"])j",
     "<a href=\"/a\">/a</a><a href=\"#ZgotmplZ\">javascript:x</a>"},
    {"script body left alone", "<script>var a = \"{v}\";</script><p>{v}</p>", R"j("<")j",
     "<script>var a = \"{v}\";</script><p>&lt;</p>"},
};

class Contexts : public ::testing::TestWithParam<Case> {};

TEST_P(Contexts, EscapesHostileValue) {
  const Case& c = GetParam();
  FakeSite site;
  // Wraps the row's value as the only member v of the data object.
  auto out = testing::render(site, c.text, std::string(R"j({"v":)j") + c.value + "}");
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(*out, c.want);
}

INSTANTIATE_TEST_SUITE_P(Table, Contexts, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return testing::case_name(info.param.name); });

struct Refusal {
  const char* name;
  const char* text;
  const char* err;
};

// Each row places a value or directive where no single escaper fits. These include tag and
// attribute names, a directive splitting a name, and branches or loop bodies that end in different
// contexts. They also include a URL whose path or query state depends on a branch, refresh meta
// content, SVG animation attributes, nested srcdoc and a '/' that could start either division or a
// regular expression. The branch errors name both contexts. The end-inside-attribute error carries
// no file or line prefix.
const Refusal kRefusals[] = {
    {"tag name", "<{v}>", "index.html:1: a value cannot be inserted into a tag name"},
    {"end tag name", "</{v}>", "index.html:1: a value cannot be inserted into a tag name"},
    {"partial tag name", "<di{v}>", "index.html:1: a value cannot be inserted into a tag name"},
    {"attribute name part", "<a on{v}=\"x\">",
     "index.html:1: a value cannot be inserted into an attribute name"},
    {"split attribute name", "<a s{#if v}rc{/if}=\"{v}\">",
     "index.html:1: a template directive cannot split an attribute name"},
    {"js template literal", "<button onclick=\"f(`{v}`)\">",
     "index.html:1: a value cannot be inserted into a JavaScript template literal"},
    {"ambiguous url", "<a href=\"{#if v}/a?{/if}{v}\">",
     "index.html:1: ambiguous URL context: a value here may land in a URL's path or its query"},
    {"scheme after value", "<a href=\"{v}:x\">",
     "index.html:1: a URL scheme cannot be completed after an inserted value"},
    {"branches differ", "\n<a {#if v}href=\"{/if}\">",
     "index.html:2: cannot escape a conditional whose branches end in different contexts: "
     "double-quoted URL attribute "
     "value and a tag"},
    {"else branch differs", "{#if v}<b title=\"{:else}<b>{/if}",
     "index.html:1: cannot escape a conditional whose branches end in different contexts: "
     "double-quoted attribute "
     "value and HTML text"},
    {"loop body differs", "{#each v as x}<a href=\"{/each}\">",
     "index.html:1: cannot escape a loop whose body ends in double-quoted URL attribute value but "
     "starts in HTML text"},
    {"ends inside attribute", "<a href=\"{v}",
     "cannot escape a template that ends inside double-quoted URL attribute value"},
    {"refresh meta content", "<meta http-equiv=\"refresh\" content=\"0;url={v}\">",
     "index.html:1: a value cannot be inserted into the content of a refresh meta element"},
    {"refresh meta content first", "<meta content=\"{v}\" HTTP-EQUIV='Refresh'>",
     "index.html:1: a meta element's http-equiv must come before values printed into it"},
    {"svg animate values",
     "<svg><a><animate attributeName=\"href\" values=\"{v}\"/><text>x</text></a></svg>",
     "index.html:1: a value cannot be inserted into an SVG animation's target or values"},
    {"svg set to", "<svg><set attributeName=\"onmouseover\" to=\"{v}\"/></svg>",
     "index.html:1: a value cannot be inserted into an SVG animation's target or values"},
    {"svg animation target", "<svg><set attributeName=\"{v}\" to=\"x\"/></svg>",
     "index.html:1: a value cannot be inserted into an SVG animation's target or values"},
    {"srcdoc in srcdoc",
     "<iframe srcdoc=\"<iframe srcdoc=&quot;<p title={v}>&quot;></iframe>\"></iframe>",
     "index.html:1: a value cannot be inserted into a document nested in a srcdoc document"},
    {"srcdoc tag name", "<iframe srcdoc=\"<{v}>\">",
     "index.html:1: a value cannot be inserted into a tag name"},
    {"ambiguous slash", "<button onclick=\"{#if v}a{:else}({/if}/x/.test(1)\">",
     "index.html:1: '/' could start a division or a regular expression here"},
};

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, FailTheBuild) {
  const Refusal& c = GetParam();
  FakeSite site;
  // v only has to exist; if a row unexpectedly renders, its output is shown in the failure
  // message.
  auto out = testing::render(site, c.text, R"j({"v":"x"})j");
  ASSERT_FALSE(out.has_value()) << *out;
  EXPECT_EQ(out.error().message(), c.err);
}

INSTANTIATE_TEST_SUITE_P(Table, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return testing::case_name(info.param.name); });

TEST(TrustedHTML, UnescapedOnlyInText) {
  FakeSite site;
  site.rich["a7Km2pQ9xB"] = "<p>\"Rich\"</p>";
  // The rich snip's markup is emitted unchanged only in HTML text. In the title attribute and in
  // the title element it is escaped like any string, quotes included.
  auto out = testing::render(
      site,
      "<div title=\"{snip a7Km2pQ9xB}\">{snip a7Km2pQ9xB}</div><title>{snip a7Km2pQ9xB}</title>");
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(*out,
            "<div "
            "title=\"&lt;p&gt;&#34;Rich&#34;&lt;/p&gt;\"><p>\"Rich\"</p></"
            "div><title>&lt;p&gt;&#34;Rich&#34;&lt;/p&gt;</title>");
}

TEST(TrustedHTML, InASrcdocDocumentIsEscapedForTheAttribute) {
  FakeSite site;
  site.rich["a7Km2pQ9xB"] = "<p>\"Rich\"</p>";
  // In a srcdoc document the rich markup is escaped once, for the attribute only. A plain string
  // in the same place is escaped twice, as the srcdoc text row shows.
  auto out = testing::render(site, "<iframe srcdoc=\"{snip a7Km2pQ9xB}\"></iframe>");
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(*out, "<iframe srcdoc=\"&lt;p&gt;&#34;Rich&#34;&lt;/p&gt;\"></iframe>");
}

TEST(Layout, BodyIsEscapedInTheContextOfTheSlot) {
  FakeSite site;
  // The page body is escaped in the context where each {slot} sits. Inside href, javascript:x is
  // filtered to #ZgotmplZ, while in text it has no characters to escape and prints unchanged.
  auto out = testing::render(site, "{v}", R"j({"v":"javascript:x"})j", "index.html",
                             "<a href=\"{slot}\">{slot}</a>");
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(*out, "<a href=\"#ZgotmplZ\">javascript:x</a>");
}

}  // namespace
}  // namespace plim::tmpl
