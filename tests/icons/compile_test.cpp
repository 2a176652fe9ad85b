// The {icon} directive: markup, attribute rules and messages, missing icons, and the
// bundled-icon form.
#include <gtest/gtest.h>

#include "icons/compile.h"
#include "icons/name.h"

namespace plim::icons {
namespace {

// Every successful lookup returns this body, so every expected markup ends with it followed by
// "</svg>".
constexpr const char* kBody = R"(<path d="M5 12h14"></path>)";
// This is the start of every expected svg tag; viewBox always follows it, then the other
// attributes.
constexpr const char* kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" )";

// This lookup is handed to compile_icon, so the tests need no cache folder. "gone" gives the
// missing-icon error, "broken" gives a plain error, and any other name gives kBody.
Result<std::string> lookup(std::string_view name) {
  if (name == "gone") return std::unexpected(missing_icon_error(name));
  if (name == "broken")
    return std::unexpected(Error("cached icon \"broken\": SVG text is unsupported"));
  return std::string(kBody);
}

// The markup with expressions written as "{path}", or the error message.
std::string compiled(std::string_view directive) {
  // compile_icon yields an error, an IconMissing, or a list of pieces. Each outcome is flattened
  // into one string, so every case is a single string comparison.
  auto r = compile_icon(directive, lookup);
  if (!r) return "error: " + r.error().message();
  if (auto* missing = std::get_if<tmpl::IconMissing>(&*r))
    return "missing " + missing->name + ": " + missing->error.message();
  std::string out;
  for (const auto& p : std::get<std::vector<tmpl::IconPiece>>(*r))
    out += p.expression ? "{" + p.text + "}" : p.text;
  return out;
}

TEST(CompileIcon, Markup) {
  // After viewBox the expected attributes are in alphabetical order. Without a label,
  // aria-hidden="true" is added; a label adds role="img" instead. size sets both width and height.
  // A given class value follows "lucide lucide-NAME" after a space.
  struct Case {
    std::string directive, markup;
  } cases[] = {
      {"icon arrow-right",
       std::string(kSvg) +
           R"(viewBox="0 0 24 24" aria-hidden="true" class="lucide lucide-arrow-right" fill="none" )"
           R"(focusable="false" height="24" stroke="currentColor" stroke-linecap="round" stroke-linejoin="round" )"
           R"(stroke-width="2" width="24">)" +
           kBody + "</svg>"},
      {R"(icon search size="20" aria-label="Search")",
       std::string(kSvg) +
           R"(viewBox="0 0 24 24" aria-label="Search" class="lucide lucide-search" fill="none" )"
           R"(focusable="false" height="20" role="img" stroke="currentColor" stroke-linecap="round" )"
           R"(stroke-linejoin="round" stroke-width="2" width="20">)" +
           kBody + "</svg>"},
      // Given width wins over size; aria-labelledby labels too; a given role stays.
      {"icon x\tsize = '18'\nwidth=\"30\" aria-labelledby=\"t\" role=\"presentation\" class=\" big "
       " \" data-x-y=\"1\"",
       std::string(kSvg) +
           R"(viewBox="0 0 24 24" aria-labelledby="t" class="lucide lucide-x  big" data-x-y="1" )"
           R"(fill="none" focusable="false" height="18" role="presentation" stroke="currentColor" )"
           R"(stroke-linecap="round" stroke-linejoin="round" stroke-width="2" width="30">)" +
           kBody + "</svg>"},
      // A given aria-hidden stays; stroke and fill replace the defaults.
      {R"(icon x aria-hidden="false" fill="red" stroke="#000" stroke-width="1.5" id="i" tabindex="-1" color="blue")",
       std::string(kSvg) +
           R"(viewBox="0 0 24 24" aria-hidden="false" class="lucide lucide-x" color="blue" fill="red" )"
           R"(focusable="false" height="24" id="i" stroke="#000" stroke-linecap="round" stroke-linejoin="round" )"
           R"(stroke-width="1.5" tabindex="-1" width="24">)" +
           kBody + "</svg>"},
  };
  for (const auto& c : cases) EXPECT_EQ(compiled(c.directive), c.markup) << c.directive;
}

// Just the attribute `name` of the markup, as name="value".
std::string attribute(std::string_view directive, const std::string& name) {
  // If the attribute is absent, the whole markup or error string is returned, so the failing
  // comparison shows what was produced.
  std::string m = compiled(directive);
  size_t at = m.find(" " + name + "=\"");
  if (at == std::string::npos) return m;
  // Adding name.size() + 3 skips the space, the name, "=" and the opening quote. For " width=\""
  // found at position p, the search for the closing quote starts at p + 8.
  size_t end = m.find('"', at + name.size() + 3);
  // The substring runs from the first letter of the name through the closing quote, which is end -
  // at characters.
  return m.substr(at + 1, end - at);
}

// An expression in class stays after the fixed classes, and an expression in size goes into both
// width and height. A lone "}" in a value is literal text.
TEST(CompileIcon, AttributeValues) {
  struct Case {
    std::string directive, name, attr;
  } cases[] = {
      {R"(icon x class="big {app.theme}")", "class", R"(class="lucide lucide-x big {app.theme}")"},
      {R"(icon x class="{ a.b }x{c}")", "class", R"(class="lucide lucide-x { a.b }x{c}")"},
      {R"(icon x size="{s}")", "width", R"(width="{s}")"},
      {R"(icon x size="{s}")", "height", R"(height="{s}")"},
      // Literal text is decoded, then escaped again; "[" never survives as itself.
      {R"(icon x aria-label="Tom &amp; Jerry <3 'x'")", "aria-label",
       R"(aria-label="Tom &amp; Jerry &lt;3 &#39;x&#39;")"},
      {R"(icon x aria-label='say "hi"')", "aria-label", R"(aria-label="say &#34;hi&#34;")"},
      {R"(icon x data-t="[[NW x]] &#91;")", "data-t", R"(data-t="&#91;&#91;NW x]] &#91;")"},
      {R"(icon x aria-label="a}b")", "aria-label", R"(aria-label="a}b")"},
  };
  for (const auto& c : cases) EXPECT_EQ(attribute(c.directive, c.name), c.attr) << c.directive;
}

// The name must be literal, lowercase letters and digits joined by single inner hyphens, with no
// underscore or expression. An otherwise valid name of 81 letters is refused for its length alone.
// Event handlers, style, href, xmlns, focusable, mixed-case names and names starting with a digit
// are refused. Values must be quoted, non-empty and closed, attributes separated by white space,
// and no name may repeat across quote styles.
TEST(CompileIcon, Errors) {
  struct Case {
    std::string directive, error;
  } cases[] = {
      {"icon", "icon requires a literal lowercase kebab-case name"},
      {"icon Arrow", "icon requires a literal lowercase kebab-case name"},
      {"icon arrow--right", "icon requires a literal lowercase kebab-case name"},
      {"icon -x", "icon requires a literal lowercase kebab-case name"},
      {"icon x-", "icon requires a literal lowercase kebab-case name"},
      {"icon {name}", "icon requires a literal lowercase kebab-case name"},
      {"icon x_y", "icon requires a literal lowercase kebab-case name"},
      {"icon " + std::string(81, 'a'), "icon requires a literal lowercase kebab-case name"},
      {R"~(icon x onclick="a()")~", R"(unsupported icon attribute "onclick")"},
      {R"(icon x style="color:red")", R"(unsupported icon attribute "style")"},
      {R"(icon x href="/")", R"(unsupported icon attribute "href")"},
      {R"(icon x xmlns="x")", R"(unsupported icon attribute "xmlns")"},
      {R"(icon x focusable="true")", R"(unsupported icon attribute "focusable")"},
      {R"(icon x Class="a")", R"(unsupported icon attribute "Class")"},
      {R"(icon x 1d="a")", R"(unsupported icon attribute "1d")"},
      {R"(icon x size=20)", R"(icon attribute "size" requires a quoted value)"},
      {R"(icon x size="")", R"(icon attribute "size" requires a quoted value)"},
      {R"(icon x size=)", R"(icon attribute "size" requires a quoted value)"},
      {R"(icon x size)", "icon attributes require quoted values"},
      {R"(icon x size="20)", R"(unclosed icon attribute "size")"},
      {R"(icon x size="20"class="a")", "icon attributes must be separated by whitespace"},
      {R"(icon x size="20" size='21')", R"(duplicate icon attribute "size")"},
      {R"(icon x class="{app.x")", "unclosed icon attribute expression"},
      // Attribute errors come before the cache is consulted.
      {R"(icon gone style="x")", R"(unsupported icon attribute "style")"},
      {"icon broken", "cached icon \"broken\": SVG text is unsupported"},
  };
  // A lookup error that is not the missing kind, such as the one for "broken", comes back as a
  // hard error and not as IconMissing.
  for (const auto& c : cases) EXPECT_EQ(compiled(c.directive), "error: " + c.error) << c.directive;
}

// A missing icon with valid attributes is not a failure: the result carries only the name and the
// lookup's message, with no markup.
TEST(CompileIcon, MissingIconProducesNothingButTheMessage) {
  EXPECT_EQ(
      compiled(R"(icon gone size="20")"),
      R"(missing gone: icon "gone" is not cached; run plim dev to download it into plim/icons/)");
}

// compile_icon_markup takes the whole braced directive and the raw SVG text, sanitises the SVG
// itself, and must give the same markup compile_icon gives from a cached body.
TEST(CompileIconMarkup, BundledIcons) {
  std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M5 12h14"/></svg>)";
  // The SVG's self-closing path comes back in the expanded form kBody, as the sanitiser writes it.
  auto m = compile_icon_markup(R"({icon plus size="18"})", svg);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(
      *m,
      std::string(kSvg) +
          R"(viewBox="0 0 24 24" aria-hidden="true" class="lucide lucide-plus" fill="none" focusable="false" )"
          R"(height="18" stroke="currentColor" stroke-linecap="round" stroke-linejoin="round" )"
          R"(stroke-width="2" width="18">)" +
          kBody + "</svg>");

  struct Case {
    std::string directive, svg, error;
  } cases[] = {
      {"icon plus", svg, "expected an icon directive"},
      {"{icon plus", svg, "expected an icon directive"},
      {"{iconplus}", svg, "expected an icon directive"},
      {"{icon }", svg, "missing icon name"},
      {"{icon   \t}", svg, "missing icon name"},
      {R"({icon plus class="{app.x}"})", svg, "bundled icon attributes must be literal"},
      {R"({icon plus onclick="x"})", svg, R"(unsupported icon attribute "onclick")"},
      {"{icon Plus}", svg, "icon requires a literal lowercase kebab-case name"},
      {"{icon plus}", "<svg viewBox=\"0 0 24 24\"><text>x</text></svg>",
       R"(unsupported SVG element "text")"},
  };
  // The checks run in this order: the braces and the "icon " word, then the name, then the
  // attributes, and the SVG only last, as the final case reaches the sanitiser's own message.
  for (const auto& c : cases) {
    auto r = compile_icon_markup(c.directive, c.svg);
    ASSERT_FALSE(r) << c.directive;
    EXPECT_EQ(r.error().message(), c.error) << c.directive;
  }
}

}  // namespace
}  // namespace plim::icons
