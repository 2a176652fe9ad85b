// The directive grammar: translations, render results and the exact error texts.
#include <gtest/gtest.h>

#include "base/source_error.h"
#include "fixture.h"

namespace plim::tmpl {
namespace {

using testing::FakeSite;

// Drives the template compiler through the fixture's FakeSite and testing::render. In a table of
// one-line templates, each row either renders to an exact string or fails with an exact message.
// Other tests cover layouts and {slot}, line numbers after a settings comment, error excerpts,
// nesting and expansion limits, icons, media bindings, multisnip definitions, plain-text mode and
// partial path resolution. Each test builds its own FakeSite, so partials, snips and warnings
// registered in one test are not seen by another.
struct Case {
  const char* name;
  const char* text;
  const char* data;
  const char* want;  // output, when err is empty
  // Defaults to empty, which RenderOrFail reads as a row that must render successfully.
  const char* err = "";
};

// The rows pin the value rules. Numbers match %g with six significant digits: 123456 stays plain,
// 5550100 becomes 5.5501e+06 and 0.00001 becomes 1e-05. Null and missing paths print nothing. 0,
// empty strings, empty arrays and empty objects are false, while the string "0" is true. A loop
// alias shadows an outer name only inside the loop body, is unbound in {:else}, and the outer
// binding returns once an inner loop ends. Most error rows are prefixed with the file and the line
// where the directive starts.
const Case kCases[] = {
    {"value escaped", "<p>{app.site_name}</p>", R"({"app":{"site_name":"A & <B>"}})",
     "<p>A &amp; &lt;B&gt;</p>"},
    {"missing prints nothing", "[{app.missing}]", R"({"app":{}})", "[]"},
    {"number exponent", "{app.phone}", R"({"app":{"phone":5550100}})", "5.5501e+06"},
    {"number plain", "{app.phone}", R"({"app":{"phone":123456}})", "123456"},
    {"numbers", "{n.a} {n.b} {n.c} {n.d} {n.e}",
     R"({"n":{"a":42,"b":2.5,"c":0.0001,"d":0.00001,"e":1e21}})", "42 2.5 0.0001 1e-05 1e+21"},
    {"bools and null", "{b.t}/{b.f}/{b.n}", R"({"b":{"t":true,"f":false,"n":null}})",
     "true/false/"},
    {"if chooses first", "{#if app.email}a{:else if app.phone}b{:else}c{/if}",
     R"({"app":{"email":"x","phone":"1"}})", "a"},
    {"else if", "{#if app.email}a{:else if app.phone}b{:else}c{/if}",
     R"({"app":{"email":"","phone":"1"}})", "b"},
    {"else", "{#if app.email}a{:else if app.phone}b{:else}c{/if}",
     R"({"app":{"email":[],"phone":{}}})", "c"},
    {"zero is false", "{#if n}t{:else}f{/if}", R"({"n":0})", "f"},
    {"string zero is true", "{#if n}t{:else}f{/if}", R"({"n":"0"})", "t"},
    {"unless else if not negated", "{#unless x}a{:else if y}b{/unless}", R"({"x":true,"y":true})",
     "b"},
    {"unless", "{#unless x}a{/unless}", R"({"x":false})", "a"},
    {"each missing renders else",
     "{#each data.team.members as member}{member.name}{:else}none{/each}",
     R"({"data":{"team":{}}})", "none"},
    {"each items", "{#each data.m as member}{member.name},{:else}none{/each}",
     R"({"data":{"m":[{"name":"Ann"},{"name":"Bo"}]}})", "Ann,Bo,"},
    {"each empty array", "{#each data.m as m}x{:else}none{/each}", R"({"data":{"m":[]}})", "none"},
    {"each non-array", "{#each data.m as m}x{/each}", R"({"data":{"m":"x"}})", "",
     "#each expects a JSON array"},
    {"shadowing", "{#each a as x}{#each x.b as x}{x}{/each}{x.n}{/each}",
     R"({"a":[{"n":"N","b":[1,2]}]})", "12N"},
    {"alias unbound in else", "{#each a as x}{x}{:else}{x}{/each}", R"({"a":[],"x":"root"})",
     "root"},
    {"alias restored after block", "{#each a as x}{#each b as x}{/each}{x}{/each}",
     R"({"a":["o"],"b":[1]})", "o"},
    {"reserved alias", "{#each data.x as data}{/each}", "{}", "",
     "index.html:1: loop alias \"data\" is reserved"},
    {"each syntax", "{#each data.x}{/each}", "{}", "",
     "index.html:1: expected {#each dotted.path as alias}"},
    {"each two as", "{#each a as b as c}{/each}", "{}", "",
     "index.html:1: expected {#each dotted.path as alias}"},
    {"each bad alias", "{#each a as 1x}{/each}", "{}", "",
     "index.html:1: expected {#each dotted.path as alias}"},
    {"unclosed if", "a\n{#if a}\nb", "{}", "", "index.html:2: unclosed if block; expected {/if}"},
    {"unclosed each innermost", "{#if a}\n{#each b as c}", "{}", "",
     "index.html:2: unclosed each block; expected {/each}"},
    {"stray close", "x\n\n{/each}", "{}", "", "index.html:3: unmatched {/each}"},
    {"wrong close", "{#each a as b}{/if}", "{}", "", "index.html:1: unmatched {/if}"},
    {"else without block", "{:else}", "{}", "",
     "index.html:1: {:else} requires an open if, unless or each block"},
    {"else if without block", "{:else if a}", "{}", "",
     "index.html:1: {:else if a} requires an open if, unless or each block"},
    {"second else", "{#if a}{:else}{:else}{/if}", "{}", "",
     "index.html:1: {:else} cannot follow {:else}"},
    {"else if after else", "{#if a}{:else}{:else if b}{/if}", "{}", "",
     "index.html:1: {:else if b} cannot follow {:else}"},
    {"else if in each", "{#each a as b}{:else if c}{/each}", "{}", "",
     "index.html:1: {:else if} is only allowed in an if or unless block"},
    {"white space trimmed", "{ app.site_name }", R"({"app":{"site_name":"S"}})", "S"},
    {"unsupported expression", "{app site}", "{}", "",
     "index.html:1: unsupported expression \"app site\""},
    {"bare word prints nothing", "<p>{hello}</p>", "{}", "<p></p>"},
    {"bare words fail", "{hello world}", "{}", "",
     "index.html:1: unsupported expression \"hello world\""},
    {"if needs expression", "{#if a b}{/if}", "{}", "",
     "index.html:1: unsupported expression \"a b\""},
    {"keyword alone", "{#if}", "{}", "", "index.html:1: unsupported expression \"#if\""},
    {"unclosed directive", "a\n{b", "{}", "", "index.html:2: unclosed template directive"},
    {"directive before close", "{a {b}", "{}", "",
     "index.html:1: unclosed template directive; expected } before the next directive"},
    {"quoted brace", "{icon x aria-label=\"a}b\"}", "{}", ""},
    {"script copied", "<script>var a = {b: 1};</script>{x}", R"({"x":"<"})",
     "<script>var a = {b: 1};</script>&lt;"},
    {"style copied", "<style media=\"a>b\">p{color:red}</STYLE >", "{}",
     "<style media=\"a>b\">p{color:red}</STYLE >"},
    {"comment copied", "<!-- {not a directive} -->", "{}", "<!-- {not a directive} -->"},
    {"unclosed comment", "\n<!-- x", "{}", "", "index.html:2: unclosed HTML comment"},
    {"unclosed script", "<SCRIPT>x", "{}", "", "index.html:1: unclosed <SCRIPT> element"},
    {"script-like tag", "<scripts>{x}</scripts>", R"({"x":"y"})", "<scripts>y</scripts>"},
    {"slot outside layout", "{slot}", "{}", "", "index.html:1: {slot} is only allowed in a layout"},
    {"render underscore", "{render _card}", "{}", "",
     "index.html:1: render requires a partial name without the leading underscore or extension"},
    {"render extension", "{render card.html}", "{}", "",
     "index.html:1: render requires a partial name without the leading underscore or extension"},
    {"render quoted", "{render \"card\"}", "{}", "",
     "index.html:1: render requires an unquoted partial path without an extension"},
    {"render escapes", "{render ../x}", "{}", "",
     "index.html:1: partial path \"../x\" escapes the project root"},
    {"render missing", "{render nope}", "{}", "", "index.html:1: missing partial \"_nope.html\""},
    {"render partial", "<ul>{#each a as x}{render item}{/each}</ul>",
     R"({"a":[{"n":"A","t":[1,2]}]})", "<ul><li>A:12</li></ul>"},
    {"recursion chain", "{render a}", "{}", "",
     "_b.html:1: recursive partial inclusion: _a.html -> _b.html -> _a.html"},
    {"partial error points into partial", "{render broken}", "{}", "",
     "_broken.html:2: unmatched {/if}"},
    {"rich snip", "<div>{snip a7Km2pQ9xB}</div>", "{}", "<div><p>Rich</p></div>"},
    {"rich snip owner preview", "<div>{snip a7Km2pQ9xB}</div>", R"({"__ownerPreview":true})",
     "<div><!--snip-start:a7Km2pQ9xB--><p>Rich</p><!--snip-end:a7Km2pQ9xB--></div>"},
    {"legacy snip", "<p>{snip about}</p>", R"({"snip":{"about":{"text":"Hi <b>"}}})",
     "<p>Hi &lt;b&gt;</p>"},
    {"missing snip", "{snip nope}", "{}", "", "index.html:1: missing snip \"nope\""},
    {"legacy without text", "{snip team}", "{}", "",
     "index.html:1: snip \"team\" requires a string 'text' field for {snip}; use dotted paths for "
     "structured data"},
    {"quoted snip", "{snip \"x\"}", "{}", "",
     "index.html:1: use an unquoted snip ID, for example {snip a7Km2pQ9xB}"},
    {"bare snip", "{snip}", "{}", "",
     "index.html:1: use an unquoted snip ID, for example {snip a7Km2pQ9xB}"},
    {"media ref without binding", "<p>{snip a7Km2pQ9xB.src}</p>", "{}", "",
     "index.html:1: media snip references require img/video attribute bindings"},
    {"snip dot outside multisnip", "{snip.x}", R"({"snip":{"x":"legacy"}})", "legacy"},
    {"multisnip in loop", "{#each a as b}{#multisnip team}{/multisnip}{/each}", "{}", "",
     "index.html:1: multisnips cannot be nested in a loop"},
    {"nested multisnip", "{#multisnip a}{#multisnip b}", "{}", "",
     "index.html:1: invalid or nested multisnip"},
    {"bad multisnip name", "{#multisnip _a}", "{}", "",
     "index.html:1: invalid or nested multisnip"},
    {"stray multisnip close", "{#if a}{/multisnip}{/if}", "{}", "",
     "index.html:1: unmatched /multisnip"},
    {"unclosed multisnip", "{#multisnip team}", "{}", "",
     "index.html:1: unclosed multisnip block; expected {/multisnip}"},
    {"else in multisnip", "{#multisnip team}{:else}{/multisnip}", "{}", "",
     "index.html:1: {:else} requires an open if, unless or each block"},
    {"multisnip rows",
     "{#multisnip team}<h2>{snip.name}</h2><img src=\"{snip.photo.src}\">{/multisnip}",
     R"({"rows":{"team":[{"name":"<i>Ann</i>","photo":"k1"}]}})",
     "<h2><i>Ann</i></h2><img src=\"/media/k1.src\">"},
    {"multisnip owner markers", "{#multisnip team}<p>{snip.name}</p>{/multisnip}",
     R"({"__ownerPreview":true,"rows":{"team":[]}})",
     "<!--multisnip-start:team--><!--multisnip-end:team-->"},
    {"unknown multisnip at render", "{#multisnip team}<p>{snip.name}</p>{/multisnip}", "{}", "",
     "unknown multisnip team"},
};

// Each kCases row becomes one instance of RenderOrFail, so a failing row is reported under its own
// name.
class Directives : public ::testing::TestWithParam<Case> {};

TEST_P(Directives, RenderOrFail) {
  const Case& c = GetParam();
  FakeSite site;
  site.partials["_item.html"] = "<li>{x.n}:{#each x.t as t}{t}{/each}</li>";
  site.partials["_a.html"] = "{render b}";
  site.partials["_b.html"] = "{render a}";
  site.partials["_broken.html"] = "ok\n{/if}";
  // about has a string text field and team has none, which is what the legacy-snip rows check. The
  // about text that actually renders comes from the row's data, not from this entry.
  site.rich["a7Km2pQ9xB"] = "<p>Rich</p>";
  site.legacy["about"] = boost::json::object{{"text", "ignored at compile time"}};
  site.legacy["team"] = boost::json::object{{"members", boost::json::array{}}};
  // Compiles c.text as index.html and runs it with c.data as the JSON input.
  auto out = testing::render(site, c.text, c.data);
  if (std::string_view(c.err).empty()) {
    ASSERT_TRUE(out.has_value()) << out.error().message();
    EXPECT_EQ(*out, c.want);
  } else {
    // On an unexpected success the rendered output is streamed into the failure message.
    ASSERT_FALSE(out.has_value()) << *out;
    EXPECT_EQ(out.error().message(), c.err);
  }
}

// case_name turns each row's name into the instance suffix; gtest needs these suffixes to be
// unique across the table.
INSTANTIATE_TEST_SUITE_P(Table, Directives, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return testing::case_name(info.param.name); });

TEST(Layout, SlotRendersPageBody) {
  FakeSite site;
  // The last argument is a layout. The page body is rendered into {slot}, and the layout reads the
  // same data, so page.title appears in both places.
  auto out = testing::render(site, "<p>{page.title}</p>", R"({"page":{"title":"Home"}})",
                             "index.html", "<title>{page.title}</title><main>{slot}</main>");
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(*out, "<title>Home</title><main><p>Home</p></main>");
}

TEST(SourceErrors, LinesCountInTheWholeFileAfterASettingsComment) {
  FakeSite site;
  std::string text = "<!-- plim\nlayout: /x.layout.html\n-->\n<p>\n{#if a}\n";
  auto r = compile(site, CompileSource{"about.html", text, text.find("\n<p>")});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "about.html:5: unclosed if block; expected {/if}");
  const SourceError* se = as<SourceError>(r.error());
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->line, 5);
  ASSERT_FALSE(se->lines.empty());
  EXPECT_EQ(se->lines.front().number, 1);
}

TEST(SourceErrors, LongLinesAreCutInTheExcerpt) {
  FakeSite site;
  // The line is 405 characters long. The excerpt keeps the first 300, appends a space and an
  // ellipsis, and highlights the line because it is the error's own.
  std::string text = std::string(400, 'x') + "{a b}";
  auto r = compile(site, CompileSource{"index.html", text, 0});
  ASSERT_FALSE(r.has_value());
  const SourceError* se = as<SourceError>(r.error());
  ASSERT_NE(se, nullptr);
  ASSERT_EQ(se->lines.size(), 1u);
  EXPECT_EQ(se->lines[0].text, std::string(300, 'x') + " …");
  EXPECT_TRUE(se->lines[0].highlight);
}

TEST(Limits, DeepNestingIsAnErrorNotACrash) {
  FakeSite site;
  std::string text;
  // 300 nested {#if} blocks exceed the 256 limit and must come back as an ordinary error.
  for (int i = 0; i < 300; ++i) text += "{#if a}";
  auto out = testing::render(site, text);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(), "index.html:1: blocks are nested more than 256 deep");
  // Each x/.../_a.html renders x/a relative to its own directory, so the chain goes one directory
  // deeper per step: _a.html, x/_a.html, x/x/_a.html and so on, 121 files in all. The deepest file
  // names a partial that does not exist. The 100-level limit must trip before that point, and the
  // message prefix depends on where it trips, so only the end of the message is compared.
  site.partials["_a.html"] = "{render /x/a}";
  for (int i = 0; i < 120; ++i) {
    std::string dir;
    for (int j = 0; j <= i; ++j) dir += "x/";
    site.partials[dir + "_a.html"] = "{render x/a}";
  }
  out = testing::render(site, "{render a}");
  ASSERT_FALSE(out.has_value());
  EXPECT_TRUE(out.error().message().ends_with("partials are nested more than 100 deep"))
      << out.error().message();
}

TEST(Limits, MultipliedPartialsAreRefusedBeforeAnyIsCompiled) {
  // 26 levels that each render the next twice: 2^25 copies of the last one. The last one
  // would fail to compile, so only a refusal made before compiling gives the budget error.
  FakeSite site;
  for (int i = 0; i < 25; ++i) {
    std::string next = "p" + std::to_string(i + 1);
    // Level i wraps one copy of the next level in <b> and appends a second copy, doubling the
    // copies at each level.
    site.partials["_p" + std::to_string(i) + ".html"] =
        "<b>{render " + next + "}</b>{render " + next + "}";
  }
  site.partials["_p25.html"] = "<i>x</i>{#if a}";
  auto out = testing::render(site, "<p>{render p0}</p>");
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(),
            "index.html:1: partials expand to more than 64 MiB of template text");
}

TEST(Icons, MarkupWithEscapedExpressionAndMissingIconWarning) {
  FakeSite site;
  site.icons["star"] = "<path d=\"M1\"></path>";
  auto out = testing::render(site, "{icon star class=\"{app.theme}\"}\n{icon nope}\n{icon nope}",
                             R"({"app":{"theme":"a\"b"}})");
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // The class attribute is prefixed with lucide, and the quote from app.theme becomes &#34;. Each
  // missing icon prints nothing, leaving only the two newlines.
  EXPECT_EQ(*out, "<svg class=\"lucide a&#34;b\"><path d=\"M1\"></path></svg>\n\n");
  ASSERT_EQ(site.warnings.size(), 2u);  // the site keeps the first per name
  EXPECT_EQ(site.warnings[0],
            "index.html:2: icon \"nope\" is not cached; run plim dev to download it into "
            "plim/icons/; icon omitted");
}

TEST(Icons, OtherIconErrorsFail) {
  FakeSite site;
  // A name with a capital letter is a hard error, not a warning; only well-formed names missing
  // from the cache are dropped with a warning.
  auto out = testing::render(site, "\n{icon Arrow}");
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(),
            "index.html:2: icon requires a literal lowercase kebab-case name");
}

TEST(MediaBindings, OwnerPreviewMarksBoundElements) {
  FakeSite site;
  std::string text =
      "<p>x</p>\n<img class=\"r\" src=\"{snip a7Km2pQ9xB.src}\" alt=\"{snip a7Km2pQ9xB.alt}\">";
  size_t start = text.find("<img");
  // The binding spans from the start of <img to the end of text and records the element, the snip
  // ID and the parsed attributes. The entry marks that snip as an image, which matches the img
  // binding.
  site.bindings.push_back(MediaBinding{
      start,
      text.size(),
      "img",
      "a7Km2pQ9xB",
      {{"class", "r"}, {"src", "{snip a7Km2pQ9xB.src}"}, {"alt", "{snip a7Km2pQ9xB.alt}"}}});
  site.entries["a7Km2pQ9xB"] = "image";
  auto plain = testing::render(site, text);
  ASSERT_TRUE(plain.has_value()) << plain.error().message();
  // Without owner preview, the bound attributes are filled from the fake site's media path and alt
  // text. Owner preview also inserts data-snip-media ahead of the original attributes.
  EXPECT_EQ(
      *plain,
      "<p>x</p>\n<img class=\"r\" src=\"/media/a7Km2pQ9xB.src\" alt=\"Alt &#34;a7Km2pQ9xB&#34;\">");
  auto owner = testing::render(site, text, R"({"__ownerPreview":true})");
  ASSERT_TRUE(owner.has_value()) << owner.error().message();
  EXPECT_EQ(*owner,
            "<p>x</p>\n<img data-snip-media=\"a7Km2pQ9xB\" class=\"r\" "
            "src=\"/media/a7Km2pQ9xB.src\" alt=\"Alt "
            "&#34;a7Km2pQ9xB&#34;\">");
}

TEST(MediaBindings, EntryMustExistWithTheRightType) {
  FakeSite site;
  std::string text =
      "\n<video src=\"{snip a7Km2pQ9xB.src}\" poster=\"{snip a7Km2pQ9xB.poster}\"></video>";
  site.bindings.push_back(MediaBinding{1, text.size() - 8, "video", "a7Km2pQ9xB", {}});
  site.entries["a7Km2pQ9xB"] = "image";
  auto out = testing::render(site, text);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(), "index.html:2: missing or incorrect video snip a7Km2pQ9xB");
}

TEST(Multisnips, DefinitionErrorsNameTheFile) {
  FakeSite site;
  std::string text = "{#multisnip team}<p>{snip.x}</p>{/multisnip}";
  // Offsets 0 and 17 bound the 17-character {#multisnip team}, and the last two offsets bound
  // {/multisnip}. With bad_card set to the inner markup, the render fails with a message that
  // names the file but gives no line.
  site.blocks.push_back(MultiBlock{"team", 0, 17, text.find("{/multisnip}"), text.size()});
  site.bad_card = "<p>{snip.x}</p>";
  auto out = testing::render(site, text);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(), "index.html: multisnip requires one root element");
}

TEST(PlainText, PrintsValuesUnescaped) {
  FakeSite site;
  // In Mode::PlainText, here for an .email.txt file with no layout, values print exactly as given,
  // and <, ' and quotes are not turned into entities.
  auto out = testing::render(site, "Hi {a}, <{b}>", R"({"a":"<O'Neil>","b":"x\"y"})", "x.email.txt",
                             "", Mode::PlainText);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(*out, "Hi <O'Neil>, <x\"y>");
}

struct PathCase {
  const char* name;
  const char* caller;
  const char* want;
};

TEST(PartialPath, Resolves) {
  // The partial name gains a leading underscore and .html. A plain name resolves against the
  // caller's directory and a leading slash against the project root, and . and .. segments are
  // collapsed, so ./a/../b/card from index.html gives b/_card.html.
  const PathCase cases[] = {
      {"card", "blog/post.html", "blog/_card.html"},
      {"/shared/card", "blog/post.html", "shared/_card.html"},
      {"card", "index.html", "_card.html"},
      {"../card", "blog/post.html", "_card.html"},
      {"./a/../b/card", "index.html", "b/_card.html"},
      {"/card", "deep/er/x.html", "_card.html"},
  };
  for (const auto& c : cases) {
    auto r = partial_path(c.name, c.caller);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.name;
  }
  // Climbing above the root is refused. A trailing slash or an empty name gets the malformed-path
  // message, and a name ending in .. leaves no partial name, so it gets the name-form message.
  EXPECT_EQ(partial_path("/../x", "a.html").error().message(),
            "partial path \"/../x\" escapes the project root");
  EXPECT_EQ(partial_path("a/", "a.html").error().message(),
            "render requires an unquoted partial path without an extension");
  EXPECT_EQ(partial_path("", "a.html").error().message(),
            "render requires an unquoted partial path without an extension");
  EXPECT_EQ(partial_path("a/..", "a.html").error().message(),
            "render requires a partial name without the leading underscore or extension");
}

}  // namespace
}  // namespace plim::tmpl
