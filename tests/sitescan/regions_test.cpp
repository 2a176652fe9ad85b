// The scans of authoring markup: snip regions, media bindings and multisnip blocks.
#include <gtest/gtest.h>

#include "sitescan/media_bindings.h"
#include "sitescan/multisnips.h"
#include "sitescan/regions.h"

namespace plim::sitescan {
namespace {

const std::set<std::string> kNoLegacy;

struct ScanCase {
  std::string text;
  std::string error;  // "" when the scan succeeds
};

// Checks that the h1 and the p become regions and the img does not. The label is entity-decoded,
// content is the element's inner HTML, and attribute_start/attribute_end cover the snip attribute
// together with the whitespace before it.
TEST(Regions, FindsRegionsWithSpansLabelsAndIDs) {
  std::string text =
      "<div>\n<h1 class=\"t\" snip=\"a &amp; b\" id=\"x\">A <b>b</b></h1>\n"
      "<p SNIP>\n {snip a7Km2pQ9xB} </p><img snip src=\"/a.jpg\"></div>";
  // scan_regions takes the file name used as the error prefix, the markup and the set of legacy
  // IDs; on failure error().message() holds the text the tests compare.
  auto scan = scan_regions("index.html", text, kNoLegacy);
  ASSERT_TRUE(scan) << scan.error().message();
  ASSERT_EQ(scan->regions.size(), 2u);
  const Region& h1 = scan->regions[0];
  EXPECT_EQ(h1.label, "a & b");
  EXPECT_EQ(h1.content, "A <b>b</b>");
  // The span starts at the space before the attribute, so cutting it out leaves the tag well
  // formed. The name matches regardless of case, as the p written with SNIP shows.
  EXPECT_EQ(text.substr(h1.attribute_start, h1.attribute_end - h1.attribute_start),
            " snip=\"a &amp; b\"");
  // A labelled region carries no ID. An unlabelled one takes its ID from the lone directive in its
  // body, and the whitespace around that directive is accepted.
  EXPECT_EQ(h1.id, "");
  const Region& p = scan->regions[1];
  EXPECT_EQ(p.label, "");
  EXPECT_EQ(p.id, "a7Km2pQ9xB");
  EXPECT_EQ(text.substr(p.attribute_start, p.attribute_end - p.attribute_start), " SNIP");
  // The img is a media snip, not a region.
  EXPECT_EQ(scan->referenced, (std::vector<std::string>{"a7Km2pQ9xB"}));
}

// Media IDs come before rich-snip IDs, and each group keeps document order. A rich ID met twice is
// listed twice, spaces inside the braces are accepted, and a directive inside script adds nothing.
TEST(Regions, ReferencedIDsPutMediaFirstAndKeepDuplicates) {
  std::string text =
      "<p>{snip bbbbbbbbbb} {snip aaaaaaaaaa}</p><img src=\"{snip mmmmmmmmmm.src}\" "
      "alt=\"{snip mmmmmmmmmm.alt}\"><p>{ snip  bbbbbbbbbb }</p><script>{snip cccccccccc}</script>";
  auto scan = scan_regions("a.html", text, kNoLegacy);
  ASSERT_TRUE(scan) << scan.error().message();
  // mmmmmmmmmm is bound by both src and alt of one img but appears once.
  EXPECT_EQ(scan->referenced,
            (std::vector<std::string>{"mmmmmmmmmm", "bbbbbbbbbb", "aaaaaaaaaa", "bbbbbbbbbb"}));
}

TEST(Regions, Errors) {
  const std::vector<ScanCase> cases = {
      {"<div snip><p snip>x</p></div>", "a.html:1: nested snip regions are not allowed"},
      {"<br snip>", "a.html:1: snip regions are not supported on <br>"},
      {"<table snip></table>", "a.html:1: snip regions are not supported on <table>"},
      {"<div snip/>", "a.html:1: snip regions are not supported on <div>"},
      {"<div snip><p>x</div>", "a.html:1: snip HTML must have explicit, balanced closing tags"},
      {"<div snip>x</span></div>", "a.html:1: unmatched closing tag inside snip"},
      {"<p>a</p>\n<div\n snip>x", "a.html:2: unclosed snip region"},
      {"<p snip>Price {1}</p>",
       "a.html:1: snip content cannot contain template directives; encode literal "
       "braces as HTML entities"},
      {"<p snip>{snip a7Km2pQ9xB} more</p>",
       "a.html:1: snip content cannot contain template directives; encode "
       "literal braces as HTML entities"},
      {"{snip a7Km2pQ9xB}", "a.html:1: rich snips must be inside an HTML element"},
      {"<title>{snip a7Km2pQ9xB}</title>", "a.html:1: rich snips are not allowed in <title>"},
      {"<div><select><option>{snip a7Km2pQ9xB}</option></select></div>",
       "a.html:1: rich snips are not allowed in <select>"},
      {"<img alt=\"{snip a7Km2pQ9xB}\">", "a.html:1: rich snips are not allowed in attributes"},
      {"<p plim>x</p>", "a.html:1: the plim attribute is unsupported; use snip"},
      {"<p snip snip=\"a\">x</p>", "a.html:1: duplicate snip attribute"},
      // Accepted.
      {"<p snip>Price &#123;1&#125;</p>", ""},
      {"<script>{snip a7Km2pQ9xB}</script>", ""},
      {"<div snip><p>x</p><br></div>", ""},
      {"<p>x</i></p>", ""},
  };
  // Rows with an empty error must scan cleanly; the rest must fail with exactly that message.
  // ASSERT_FALSE ends the test on an unexpected success, so error() is never read from a result
  // that holds a value.
  for (const ScanCase& c : cases) {
    auto scan = scan_regions("a.html", c.text, kNoLegacy);
    if (c.error.empty()) {
      EXPECT_TRUE(scan) << c.text << ": " << scan.error().message();
    } else {
      ASSERT_FALSE(scan) << c.text;
      EXPECT_EQ(scan.error().message(), c.error) << c.text;
    }
  }
}

// A directive naming an ID in the legacy set is plain template text. It adds no reference and
// raises no error, even in an attribute, where a rich snip would be refused.
TEST(Regions, LegacyNamesAreNotRichSnips) {
  const std::set<std::string> legacy = {"a7Km2pQ9xB"};
  auto scan = scan_regions("a.html", "{snip a7Km2pQ9xB}<img alt=\"{snip a7Km2pQ9xB}\">", legacy);
  ASSERT_TRUE(scan) << scan.error().message();
  EXPECT_TRUE(scan->referenced.empty());
  // Inside a region a legacy directive is template text, which regions cannot hold.
  auto Region = scan_regions("a.html", "<p snip>{snip a7Km2pQ9xB}</p>", legacy);
  ASSERT_FALSE(Region);
  EXPECT_EQ(Region.error().message(),
            "a.html:1: snip content cannot contain template directives; encode literal braces as "
            "HTML entities");
}

// A named snip on an img inside a multisnip item is a photo field, so only the named p becomes a
// region. The same img outside any multisnip is refused as a region on img.
TEST(Regions, MultisnipPhotoFieldsAreNoRegions) {
  std::string text =
      "<ul><li multisnip=\"team\"><img snip=\"photo\" src=\"\"><p snip=\"name\">A</p></li></ul>";
  auto scan = scan_regions("team.html", text, kNoLegacy);
  ASSERT_TRUE(scan) << scan.error().message();
  ASSERT_EQ(scan->regions.size(), 1u);
  EXPECT_EQ(scan->regions[0].label, "name");
  auto outside = scan_regions("team.html", "<img snip=\"photo\" src=\"\">", kNoLegacy);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message(), "team.html:1: snip regions are not supported on <img>");
}

// attribute_span gives the [from, to) offsets of the named attribute within one tag, including its
// leading whitespace, or -1,-1 when it is absent. For "<section snip class=...>", offset 8 is the
// space after "<section" and 13 is just past "snip".
TEST(AttributeSpan, Table) {
  struct Case {
    std::string tag, name;
    int from, to;
  };
  // The rows show that the value and its quotes are included, whitespace around = is allowed,
  // data-snip and a value spelled snip do not match, the / of a self-closing tag is not part of
  // the span, and an unterminated quote finds nothing.
  const std::vector<Case> cases = {
      {"<section snip class=\"x\">", "snip", 8, 13},
      {"<h1 class=\"t\" snip=\"title\" id=\"x\">", "snip", 13, 26},
      {"<p\tSnip = 'a b'>", "snip", 2, 15},
      {"<p data-snip=x snip=y>", "snip", 14, 21},
      {"<p class=\"snip\">", "snip", -1, -1},
      {"<p snip>", "snip", 2, 7},
      {"<img snip/>", "snip", 4, 9},
      {"<p a=\"unterminated snip>", "snip", -1, -1},
      {"<p>", "snip", -1, -1},
  };
  for (const Case& c : cases) {
    auto [from, to] = attribute_span(c.tag, c.name);
    EXPECT_EQ(from, c.from) << c.tag;
    EXPECT_EQ(to, c.to) << c.tag;
  }
}

// snip_scope maps a template path to the page it serves. index.html gives its directory ("/" at
// the root), and other pages give their path without .html. Layouts, files starting with an
// underscore and files under an underscore directory get "", meaning no page scope.
TEST(SnipScope, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"index.html", "/"},      {"about.html", "/about"},      {"blog/index.html", "/blog"},
      {"main.layout.html", ""}, {"blog/post.layout.html", ""}, {"_card.html", ""},
      {"_shared/x.html", ""},   {"blog/_card.html", ""},       {"a/b.html", "/a/b"},
  };
  for (const auto& [path, scope] : cases) EXPECT_EQ(snip_scope(path), scope) << path;
}

// Only two elements bind: the img with a bare snip attribute, which is an authoring binding, and
// the video with generated {snip ID.field} attributes. The named snip img and the plain img yield
// nothing.
TEST(MediaBindings, FindsAuthoringAndGeneratedBindings) {
  std::string text =
      "<p>x</p>\n<img class=\"r\" snip src=\"/a.jpg\" alt=\"A\">"
      "<video src=\"{snip Vvvvvvvvv1.src}\" poster=\"{snip Vvvvvvvvv1.poster}\" controls></video>"
      "<img snip=\"photo\" src=\"\"><img src=\"/plain.png\">";
  auto b = scan_media_bindings("a.html", text);
  ASSERT_TRUE(b) << b.error().message();
  ASSERT_EQ(b->size(), 2u);
  EXPECT_EQ((*b)[0].tag, "img");
  // An authoring binding has no ID yet. Its start is the offset of "<img": "<p>x</p>\n" is nine
  // bytes, so the tag begins at 9, and end is one past the tag's closing >.
  EXPECT_EQ((*b)[0].id, "");
  EXPECT_TRUE((*b)[0].author);
  EXPECT_EQ((*b)[0].start, 9u);
  EXPECT_EQ(text.substr((*b)[0].end - 1, 1), ">");
  EXPECT_EQ((*b)[1].tag, "video");
  EXPECT_EQ((*b)[1].id, "Vvvvvvvvv1");
  EXPECT_FALSE((*b)[1].author);
}

TEST(MediaBindings, Errors) {
  // A complete generated image binding, with src and alt on one ID, used to test the contexts that
  // refuse it.
  const std::string img = "<img src=\"{snip a7Km2pQ9xB.src}\" alt=\"{snip a7Km2pQ9xB.alt}\">";
  // Each img needs src and alt bindings, and each video needs src and poster. All bindings on an
  // element must name one ID, each field must match its attribute and fill the attribute whole,
  // and the element must be an img or video outside inert, picture, button, form and snip regions.
  // A script body is not scanned.
  const std::vector<ScanCase> cases = {
      {"<p>{snip a7Km2pQ9xB.src}</p>",
       "a.html:1: media snip fields are only allowed in img/video attributes: {snip "
       "a7Km2pQ9xB.src}"},
      {"<script>var a = '{snip a7Km2pQ9xB.src}'</script>", ""},
      {"<img src=\"{snip a7Km2pQ9xB.src}\">", "a.html:1: media snips require a alt binding"},
      {"<video src=\"{snip a7Km2pQ9xB.src}\"></video>",
       "a.html:1: media snips require a poster binding"},
      {"<img src=\"{snip a7Km2pQ9xB.src}\" alt=\"{snip b8Ln3rR0yC.alt}\">",
       "a.html:1: media attributes must reference one snip"},
      {"<img alt=\"{snip a7Km2pQ9xB.src}\">",
       "a.html:1: media snip field must match its attribute"},
      {"<img src=\"x {snip a7Km2pQ9xB.src}\">",
       "a.html:1: media snip attributes require one complete field binding"},
      {"<div src=\"{snip a7Km2pQ9xB.src}\"></div>",
       "a.html:1: media snip references belong on img or video elements"},
      {"<img alt=\"{snip a7Km2pQ9xB.alt}\">", "a.html:1: media snips require a src binding"},
      {"<img src=\"{snip a7Km2pQ9xB.src}\" alt=\"{snip a7Km2pQ9xB.alt}\" title=\"{snip "
       "a7Km2pQ9xB}\">",
       "a.html:1: unsupported media snip attribute"},
      {"<img data-snip-media=\"x\">", "a.html:1: data-snip-media is reserved"},
      {"<img snip src=\"a.jpg\" src=\"b.jpg\">", "a.html:1: duplicate media attribute"},
      {"<div inert>\n" + img + "</div>",
       "a.html:2: media snips are not editable inside inert content"},
      {"<picture>" + img + "</picture>",
       "a.html:1: image snips cannot be inside picture elements with competing sources"},
      {"<button>" + img + "</button>", "a.html:1: media snips are not editable in this context"},
      {"<form><img snip src=\"/a.jpg\"></form>",
       "a.html:1: media snips are not editable in this context"},
      {"<div snip>" + img + "</div>", "a.html:1: nested snip regions are not allowed"},
      {"<video snip src=\"/v.mp4\"><source src=\"/v.mp4\"></video>",
       "a.html:1: video snips use their src attribute, not nested source elements"},
      {"<video snip src=\"/videos/intro.mp4\"/>",
       "a.html:1: video snips require an explicit closing video tag"},
      {"<img snip inert src=\"/a.jpg\">", "a.html:1: media snips cannot be inert"},
      {"<img snip srcset=\"a.jpg 2x\" src=\"/a.jpg\">",
       "a.html:1: image snips cannot have a competing srcset"},
      {"<div><video snip src=\"/v.mp4\"></div>", "a.html:1: unclosed video snip"},
      {"<video snip src=\"/v.mp4\">\n", "a.html:2: unclosed video snip"},
      // A named snip on an img is a multisnip photo field, not a media snip.
      {"<picture><img snip=\"photo\" src=\"\"></picture>", ""},
  };
  for (const ScanCase& c : cases) {
    auto b = scan_media_bindings("a.html", c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(b) << c.text << ": " << b.error().message();
    } else {
      ASSERT_FALSE(b) << c.text;
      EXPECT_EQ(b.error().message(), c.error) << c.text;
    }
  }
}

// author_multisnips finds elements carrying multisnip="name". start/end cover the whole element
// and body_start/body_end its inner HTML, and siblings repeating a name give one block each.
TEST(Multisnips, AuthoringBlocks) {
  std::string text =
      "<ul>\n<li multisnip=\"faq\"><b>q</b></li>\n<li multisnip=\"faq\">x<br></li></ul>";
  auto blocks = author_multisnips("faq.html", text);
  ASSERT_TRUE(blocks) << blocks.error().message();
  ASSERT_EQ(blocks->size(), 2u);
  const tmpl::MultiBlock& b = (*blocks)[0];
  EXPECT_EQ(b.name, "faq");
  EXPECT_EQ(text.substr(b.start, b.end - b.start), "<li multisnip=\"faq\"><b>q</b></li>");
  EXPECT_EQ(text.substr(b.body_start, b.body_end - b.body_start), "<b>q</b>");
  EXPECT_EQ(text.substr((*blocks)[1].body_start, (*blocks)[1].body_end - (*blocks)[1].body_start),
            "x<br>");

  // Every row fails with the same message. The rows are a layout, an underscore partial, a file
  // under admin/, a void element, a nested block, an upper-case name and a repeated attribute.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"main.layout.html", "<li multisnip=\"a\"></li>"},
      {"_card.html", "<li multisnip=\"a\"></li>"},
      {"admin/x.html", "<li multisnip=\"a\"></li>"},
      {"x.html", "<img multisnip=\"a\">"},
      {"x.html", "<li multisnip=\"a\"><p multisnip=\"b\"></p></li>"},
      {"x.html", "<li multisnip=\"Bad\"></li>"},
      {"x.html", "<li multisnip=\"a\" multisnip=\"a\"></li>"},
  };
  for (const auto& [file, t] : bad) {
    auto r = author_multisnips(file, t);
    ASSERT_FALSE(r) << t;
    // Unlike region errors, these messages carry the file name but no line number.
    EXPECT_EQ(r.error().message(), file + ": invalid, nested or non-page multisnip");
  }
  // The unbalanced case has a closing tag that does not match the open inner p. The unclosed case
  // reaches the end of the text with the block still open.
  auto unbalanced = author_multisnips("x.html", "<li multisnip=\"a\"><p>x</li>");
  ASSERT_FALSE(unbalanced);
  EXPECT_EQ(unbalanced.error().message(), "x.html: multisnip HTML requires balanced closing tags");
  auto unclosed = author_multisnips("x.html", "<li multisnip=\"a\"><p>x</p>");
  ASSERT_FALSE(unclosed);
  EXPECT_EQ(unclosed.error().message(), "x.html: unclosed multisnip");
}

// multisnip_blocks pairs {#multisnip name} with {/multisnip}. The body is everything between the
// two directives, newlines included, and start/end span both directives. The opener inside script
// is ignored, so its missing close is no error.
TEST(Multisnips, GeneratedBlocks) {
  std::string text =
      "<div>{#multisnip team}\n<article>{snip.name}</article>\n{/multisnip}</div>"
      "<script>{#multisnip team}</script>";
  auto blocks = multisnip_blocks("team.html", text);
  ASSERT_TRUE(blocks) << blocks.error().message();
  ASSERT_EQ(blocks->size(), 1u);
  const tmpl::MultiBlock& b = (*blocks)[0];
  EXPECT_EQ(b.name, "team");
  EXPECT_EQ(text.substr(b.body_start, b.body_end - b.body_start),
            "\n<article>{snip.name}</article>\n");
  EXPECT_EQ(text.substr(b.start, b.end - b.start),
            "{#multisnip team}\n<article>{snip.name}</article>\n{/multisnip}");

  // The table and balance rows expect messages without the "x.html: " prefix, and EXPECT_EQ
  // compares the whole message.
  const std::vector<ScanCase> cases = {
      {"<table><tr><td>{#multisnip team}{/multisnip}</td></tr></table>",
       "multisnips are not supported inside <table>"},
      {"<div>{#multisnip a}{/multisnip}{#multisnip a}{/multisnip}</div>",
       "x.html: multisnips must be unique, nonnested and page-local"},
      {"<div>{#multisnip a}{#multisnip b}</div>",
       "x.html: multisnips must be unique, nonnested and page-local"},
      {"<div>{/multisnip}</div>", "x.html: unmatched /multisnip"},
      {"<div>{#multisnip a}<p>{/multisnip}</p></div>",
       "multisnip must contain complete balanced elements"},
      {"<div>{#multisnip a}</div>", "x.html: unclosed multisnip"},
  };
  for (const ScanCase& c : cases) {
    auto r = multisnip_blocks("x.html", c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
  }
  // An underscore file is shared rather than a page, so even a well-formed block there is refused.
  auto shared = multisnip_blocks("_card.html", "<div>{#multisnip a}{/multisnip}</div>");
  ASSERT_FALSE(shared);
  EXPECT_EQ(shared.error().message(),
            "_card.html: multisnips must be unique, nonnested and page-local");
}

}  // namespace
}  // namespace plim::sitescan
