// The SVG sanitiser: every icon of the real package passes with its shapes intact, and a
// table of hostile or malformed SVGs is refused with the exact message.
#include <gtest/gtest.h>

#include <filesystem>

#include <re2/re2.h>

#include "icons/cache.h"
#include "icons/sanitize.h"
#include "support/icon_cdn.h"
#include "support/read_file.h"

namespace plim::icons {
namespace {

namespace fs = std::filesystem;

// The shapes of a package icon written the way the sanitiser writes them, found with a
// pattern independent of the XML reader: "<name a="v" ... />" becomes "<name a="v"></name>".
std::string expected_body(const std::string& svg) {
  // The pattern matches only self-closing elements with lowercase names and double-quoted
  // attributes; the svg root is not self-closing, so it never matches.
  static const RE2 element(R"re(<([a-z]+)((?:\s+[a-z0-9-]+="[^"]*")*)\s*/>)re");
  static const RE2 attribute(R"re(([a-z0-9-]+)="([^"]*)")re");
  std::string out, name, attrs, key, value;
  re2::StringPiece in(svg);
  // FindAndConsume moves past each match, so the shapes come in document order. Values are copied
  // unchanged, so any package value that the sanitiser would re-escape shows up as a mismatch.
  while (RE2::FindAndConsume(&in, element, &name, &attrs)) {
    out += "<" + name;
    re2::StringPiece a(attrs);
    while (RE2::FindAndConsume(&a, attribute, &key, &value))
      out += " " + key + "=\"" + value + "\"";
    out += "></" + name + ">";
  }
  return out;
}

TEST(Sanitize, EveryPackageIconPassesWithItsShapes) {
  std::string dir = testing::lucide_package_dir() + "/icons";
  // The folder only exists after the bootstrap script has installed the package.
  ASSERT_TRUE(fs::is_directory(dir))
      << dir << " is missing: run scripts/bootstrap (npm ci in tests/icons)";
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".svg") continue;
    count++;
    std::string svg = testing::read_file(entry.path().string());
    auto body = sanitize_icon(svg);
    ASSERT_TRUE(body) << entry.path() << ": " << body.error().message();
    EXPECT_EQ(*body, expected_body(svg)) << entry.path();
    // The cache file built from the body reads back as the same body.
    auto again = sanitize_icon(cache_file(*body));
    ASSERT_TRUE(again) << entry.path() << ": " << again.error().message();
    EXPECT_EQ(*again, *body) << entry.path();
  }
  // More than 1000 icons must have been checked, so a wrong or nearly empty folder fails instead
  // of passing with few icons.
  EXPECT_GT(count, 1000u);
}

constexpr const char* kOpen = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)";

// icon() wraps the given shapes in a root with the SVG namespace and the Lucide viewBox.
std::string icon(const std::string& inner) { return kOpen + inner + "</svg>"; }

// nested(depth) puts each path inside the previous one; nested(2) is "<path><path></path></path>".
std::string nested(int depth) {
  std::string out;
  for (int i = 0; i < depth; i++) out += "<path>";
  for (int i = 0; i < depth; i++) out += "</path>";
  return out;
}

TEST(Sanitize, AcceptedForms) {
  struct Case {
    std::string svg, body;
  } cases[] = {
      {icon(R"(<path d="M5 12h14"/>)"), R"(<path d="M5 12h14"></path>)"},
      // Comments and white space anywhere are dropped; the root's attributes are not kept.
      {"<!-- c -->\n" +
           icon("\n  <!-- x -->\n  <circle cx=\"12\" cy=\"12\" r=\"10\" fill=\"currentColor\"/>\n"),
       R"(<circle cx="12" cy="12" r="10" fill="currentColor"></circle>)"},
      {R"~(<svg viewBox="0 0 24 24" class="x" onload="alert(1)"><rect x="1" y="2" width="3" height="4" rx="1"/></svg>)~",
       R"(<rect x="1" y="2" width="3" height="4" rx="1"></rect>)"},
      // Character references are decoded and the values escaped again.
      {icon(R"(<path d="M1&#32;2 &amp; &lt;&quot;'"/>)"),
       R"(<path d="M1 2 &amp; &lt;&#34;&#39;"></path>)"},
      // A prefix bound to the SVG namespace is the SVG namespace.
      {R"(<s:svg xmlns:s="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><s:line x1="1" x2="2" y1="3" y2="4"/></s:svg>)",
       R"(<line x1="1" x2="2" y1="3" y2="4"></line>)"},
      {icon(
           R"(<polyline points="1 2 3 4"/><polygon points="1 2 3 4" fill="none"/><ellipse cx="1" cy="2" rx="3" ry="4"/>)"),
       R"(<polyline points="1 2 3 4"></polyline><polygon points="1 2 3 4" fill="none"></polygon><ellipse cx="1" cy="2" rx="3" ry="4"></ellipse>)"},
  };
  for (const auto& c : cases) {
    auto body = sanitize_icon(c.svg);
    ASSERT_TRUE(body) << c.svg << ": " << body.error().message();
    EXPECT_EQ(*body, c.body) << c.svg;
  }
}

TEST(Sanitize, HostileAndMalformedSvgsAreRefused) {
  struct Case {
    std::string svg, error;
  } cases[] = {
      {icon("<script>alert(1)</script>"), R"(unsupported SVG element "script")"},
      {icon(R"(<path d="M1 1"/><script/>)"), R"(unsupported SVG element "script")"},
      {icon("<foreignObject><div xmlns=\"http://www.w3.org/1999/xhtml\">x</div></foreignObject>"),
       R"(unsupported SVG element "foreignObject")"},
      {icon(R"~(<path d="M1 1" onclick="alert(1)"/>)~"), R"(unsupported SVG attribute "onclick")"},
      {icon(R"(<path d="M1 1" onload="x"/>)"), R"(unsupported SVG attribute "onload")"},
      {icon(R"~(<path d="M1 1" href="javascript:alert(1)"/>)~"),
       R"(unsupported SVG attribute "href")"},
      {icon(R"(<path xmlns:xlink="http://www.w3.org/1999/xlink" xlink:href="#a" d="M1 1"/>)"),
       R"(unsupported SVG attribute "xmlns:xlink")"},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
       R"(viewBox="0 0 24 24"><path xlink:href="#a" d="M1 1"/></svg>)",
       R"(unsupported SVG attribute "href")"},
      {icon(R"(<path xmlns="http://www.w3.org/2000/svg" d="M1 1"/>)"),
       R"(unsupported SVG attribute "xmlns")"},
      {icon(R"(<path d="M1 1" style="fill:red"/>)"), R"(unsupported SVG attribute "style")"},
      {icon("<style>path{fill:red}</style>"), R"(unsupported SVG element "style")"},
      {icon(R"(<path d="M1 1" fill="red"/>)"), "unsupported SVG fill"},
      {icon(R"~(<path d="M1 1" fill="url(#g)"/>)~"), "unsupported SVG fill"},
      {icon(R"(<path d="M1 1" class="a"/>)"), R"(unsupported SVG attribute "class")"},
      {icon(R"(<path d="{app.site_name}"/>)"), R"(unsupported SVG attribute "d")"},
      {icon(R"(<path d="M1}1"/>)"), R"(unsupported SVG attribute "d")"},
      {icon(R"(<path d="[[NW x"/>)"), R"(unsupported SVG attribute "d")"},
      {icon("<text x=\"1\">Hi</text>"), R"(unsupported SVG element "text")"},
      {icon(R"(<path d="M1 1"/>Hi)"), "SVG text is unsupported"},
      {icon(R"(<path d="M1 1"/>&amp;)"), "SVG text is unsupported"},
      {icon("<![CDATA[x]]><path d=\"M1 1\"/>"), "SVG text is unsupported"},
      {icon(R"(<g><path d="M1 1"/></g>)"), R"(unsupported SVG element "g")"},
      {icon(R"(<use href="#a"/>)"), R"(unsupported SVG element "use")"},
      {icon(R"(<a href="https://example.com"><path d="M1 1"/></a>)"),
       R"(unsupported SVG element "a")"},
      {icon(R"(<path d="M1 1"><path d="M2 2"/></path>)"), R"(unsupported SVG element "path")"},
      {icon(R"(<path d="M1 1"><animate attributeName="d"/></path>)"),
       R"(unsupported SVG element "animate")"},
      {icon(R"~(<path d="M1 1"><set attributeName="onclick" to="alert(1)"/></path>)~"),
       R"(unsupported SVG element "set")"},
      {icon(nested(100)), R"(unsupported SVG element "path")"},
      {icon(R"(<h:path xmlns:h="http://www.w3.org/1999/xhtml" d="M1 1"/>)"),
       "unsupported SVG namespace"},
      {R"(<svg xmlns="http://www.w3.org/1999/xhtml" viewBox="0 0 24 24"><path d="M1 1"/></svg>)",
       "unsupported SVG namespace"},
      {"<?xml version=\"1.0\"?>" + icon(R"(<path d="M1 1"/>)"),
       "SVG declarations and processing instructions are unsupported"},
      {icon(R"(<?php echo 1 ?><path d="M1 1"/>)"),
       "SVG declarations and processing instructions are unsupported"},
      {"<!DOCTYPE svg [<!ENTITY a \"x\">]>" + icon(R"(<path d="&a;"/>)"),
       "SVG declarations and processing instructions are unsupported"},
      {"<!DOCTYPE svg SYSTEM \"file:///etc/passwd\">" + icon(R"(<path d="M1 1"/>)"),
       "SVG declarations and processing instructions are unsupported"},
      {icon(R"(<path d="&ext;"/>)"), "invalid SVG: line 1: undefined entity"},
      {icon(R"(<path d="M1 1"/>)") + icon(R"(<path d="M1 1"/>)"), "expected one SVG root"},
      {R"(<g viewBox="0 0 24 24"><path d="M1 1"/></g>)", "expected one SVG root"},
      {R"(<svg viewBox="0 0 16 16"><path d="M1 1"/></svg>)", "expected Lucide viewBox 0 0 24 24"},
      {R"(<svg><path d="M1 1"/></svg>)", "expected Lucide viewBox 0 0 24 24"},
      {R"(<svg xmlns:v="http://www.w3.org/2000/svg" v:viewBox="0 0 24 24"><path d="M1 1"/></svg>)",
       "expected Lucide viewBox 0 0 24 24"},
      {"", "empty or incomplete SVG"},
      {"  <!-- only a comment -->  ", "empty or incomplete SVG"},
      {icon(""), "empty or incomplete SVG"},
      {kOpen + std::string(R"(<path d="M1 1"/>)"), "empty or incomplete SVG"},
      {icon(R"(<path d="M1 1">)"), "invalid SVG: line 1: mismatched tag"},
      {icon(R"(<path d="M1 1" d="M2 2"/>)"), "invalid SVG: line 1: duplicate attribute"},
      {icon(R"(<path d=M1/>)"), "invalid SVG: line 1: not well-formed (invalid token)"},
      {icon(R"(<x:path d="M1 1"/>)"), "invalid SVG: line 1: unbound prefix"},
      {icon("<path d=\"\xff\"/>"), "invalid SVG: line 1: not well-formed (invalid token)"},
      {std::string(65537, ' '), "SVG exceeds 65536 bytes"},
  };
  for (const auto& c : cases) {
    auto body = sanitize_icon(c.svg);
    // *body is only evaluated when the assertion fails, which is when a value was wrongly
    // returned, so the message can show that value.
    ASSERT_FALSE(body) << c.svg << " gave " << *body;
    EXPECT_EQ(body.error().message(), c.error) << c.svg;
  }
}

// The limit counts every byte of the input: 65536 bytes pass and 65537 fail.
TEST(Sanitize, SizeLimitCountsTheWholeInput) {
  std::string path = R"(<path d="M1 1"/>)";
  std::string svg = icon(path);
  // Inserting at size() - 6 puts the padding just before "</svg>", as white space inside the root
  // that the sanitiser drops. That keeps the document valid, so only its size decides the result.
  svg.insert(svg.size() - 6, std::string(65536 - svg.size(), ' '));
  ASSERT_EQ(svg.size(), 65536u);
  EXPECT_TRUE(sanitize_icon(svg));
  svg.insert(svg.size() - 6, " ");
  EXPECT_EQ(sanitize_icon(svg).error().message(), "SVG exceeds 65536 bytes");
}

}  // namespace
}  // namespace plim::icons
