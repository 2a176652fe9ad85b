// The starter file set: which files a new site gets, and the rules other parts of the
// system rely on in their contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include <re2/re2.h>
#include <boost/json.hpp>

#include "snips/store.h"
#include "starter/files.h"

namespace plim::starter {
namespace {

// Returns the starter file's bytes, or an empty string when Find reports no such path, so a
// missing file fails the later content checks instead of stopping the run.
std::string text(std::string_view path) {
  auto f = Find(path);
  return f ? std::string(*f) : std::string();
}

// Linear search of the clean variants; an empty result is taken to mean the path has no clean
// variant, which the clean-site test uses to fall back to the starter bytes.
std::string clean_text(std::string_view path) {
  for (const File& f : CleanVariants()) {
    if (f.path == path) return std::string(f.bytes);
  }
  return {};
}

// Every first capture of `pattern` in `text`.
std::set<std::string> captures(std::string_view text, const RE2& pattern) {
  // A set, so repeated captures collapse and callers compare distinct names only.
  std::set<std::string> out;
  // FindAndConsume moves this view past each match, so the loop ends after the last one.
  re2::StringPiece input(text.data(), text.size());
  std::string match;
  while (RE2::FindAndConsume(&input, pattern, &match)) out.insert(match);
  return out;
}

std::vector<std::string> paths(const std::vector<File>& files) {
  std::vector<std::string> out;
  for (const File& f : files) out.emplace_back(f.path);
  return out;
}

// With the example pages included, SiteFiles(true) must list every starter file sorted by byte
// value: dots sort before capitals and capitals before lowercase, so ".gitignore" < "AGENTS.md" <
// "mailers/..." and "plim/icons/.keep" comes before "plim/icons/align-center.svg".
TEST(StarterFiles, ExampleSiteHoldsTheWholeTableInPathOrder) {
  std::vector<std::string> want = {
      ".gitignore",
      ".plim.config.json",
      "AGENTS.md",
      "README.md",
      "mailers/contact.email.html",
      "mailers/contact.email.txt",
      "mailers/main.layout.html",
      "mailers/sign-in.email.html",
      "mailers/sign-in.email.txt",
      "plim/icons/.keep",
      "plim/icons/align-center.svg",
      "plim/icons/align-left.svg",
      "plim/icons/align-right.svg",
      "plim/icons/link.svg",
      "plim/icons/list-ordered.svg",
      "plim/icons/list.svg",
      "plim/skills/import-brochure/SKILL.md",
      "plim/snips.json",
      "site/_404.html",
      "site/_500.html",
      "site/_navigation.html",
      "site/admin.layout.html",
      "site/admin/_toolbar.html",
      "site/admin/code.html",
      "site/admin/error.html",
      "site/admin/index.html",
      "site/admin/setup.html",
      "site/contact.html",
      "site/css/forms.css",
      "site/css/global.css",
      "site/css/navigation.css",
      "site/css/theme.css",
      "site/css/typography.css",
      "site/css/ui.css",
      "site/images/mark.svg",
      "site/index.html",
      "site/main.layout.html",
      "site/team.html",
      "site/test.html",
      "site/thank-you.html",
  };
  EXPECT_EQ(paths(SiteFiles(true)), want);
}

TEST(StarterFiles, CleanSiteDropsExamplePagesAndUsesCleanVariants) {
  auto clean = SiteFiles(false);
  std::set<std::string> names;
  for (const File& f : clean) names.emplace(f.path);
  for (const char* page :
       {"site/team.html", "site/contact.html", "site/thank-you.html", "site/test.html"}) {
    EXPECT_EQ(names.count(page), 0u) << page;
  }
  // Exactly the four example pages are removed and nothing is added, so clean variants replace
  // files at existing paths instead of adding new ones.
  EXPECT_EQ(clean.size(), Files().size() - 4);
  std::vector<std::string> variants = paths({CleanVariants().begin(), CleanVariants().end()});
  EXPECT_EQ(variants, (std::vector<std::string>{".plim.config.json", "plim/snips.json",
                                                "site/_navigation.html", "site/index.html"}));
  for (const File& f : clean) {
    // Clean variant bytes when the path has one, otherwise the starter bytes.
    std::string want = clean_text(f.path).empty() ? text(f.path) : clean_text(f.path);
    EXPECT_EQ(f.bytes, want) << f.path;
  }
  // Replacing files in place must keep the path order.
  EXPECT_TRUE(std::is_sorted(clean.begin(), clean.end(),
                             [](const File& a, const File& b) { return a.path < b.path; }));
}

TEST(StarterFiles, ConfigurationValues) {
  // as_object throws if the top level is not a JSON object, which fails the test.
  auto starter = boost::json::parse(text(".plim.config.json")).as_object();
  auto clean = boost::json::parse(clean_text(".plim.config.json")).as_object();
  // Settings that both configurations must share.
  for (auto* cfg : {&starter, &clean}) {
    EXPECT_TRUE(cfg->at("app").as_object().empty());
    EXPECT_EQ(cfg->at("dev").at("email_preview"), true);
    EXPECT_TRUE(cfg->at("admin").at("emails").as_array().empty());
    EXPECT_EQ(cfg->at("admin").at("session_idle_days"), 30);
  }
  EXPECT_EQ(starter.at("contact").at("to"), "");
  EXPECT_EQ(starter.at("contact").at("success_path"), "/thank-you");
  EXPECT_FALSE(clean.contains("contact"));
  // Once the contact block is dropped the two must be equal, so contact is their only difference.
  starter.erase("contact");
  EXPECT_EQ(starter, clean);
}

// The stored snips of each home page are exactly the ones its template uses.
TEST(StarterFiles, HomePageSnipsMatchTheContentFile) {
  // description acts only as a flag: the page entry must have a description key exactly when this
  // field is non-empty.
  struct Case {
    std::string name, snips, index, title, description;
  } cases[] = {
      {"starter", text("plim/snips.json"), text("site/index.html"), "Home", "nonempty"},
      {"clean", clean_text("plim/snips.json"), clean_text("site/index.html"), "Home", ""},
  };
  // Matches a directive such as "{ snip AbCdEfGh12 }" with optional spaces and captures its
  // ten-character alphanumeric id.
  RE2 directive(R"(\{\s*snip\s+([A-Za-z0-9]{10})\s*\})");
  for (const auto& c : cases) {
    auto store = boost::json::parse(c.snips).as_object();
    EXPECT_TRUE(store.at("shared").at("snips").as_object().empty()) << c.name;
    const auto& pages = store.at("pages").as_object();
    // Each store holds exactly one page, the home page at "/".
    ASSERT_EQ(pages.size(), 1u) << c.name;
    const auto& home = pages.at("/").as_object();
    EXPECT_EQ(home.at("title"), c.title.c_str()) << c.name;
    EXPECT_EQ(home.contains("description"), !c.description.empty()) << c.name;
    std::set<std::string> stored;
    for (const auto& [id, entry] : home.at("snips").as_object()) stored.emplace(id);
    std::set<std::string> used = captures(c.index, directive);
    // Two stored snips whose ids match the template's directives, so there is neither an orphan
    // entry nor a directive without content.
    EXPECT_EQ(stored.size(), 2u) << c.name;
    EXPECT_EQ(stored, used) << c.name;
  }
  // The clean site's two snip texts are also checked by value.
  auto clean = boost::json::parse(clean_text("plim/snips.json"));
  std::set<std::string> contents;
  for (const auto& [id, entry] : clean.at("pages").at("/").at("snips").as_object()) {
    contents.emplace(entry.at("content").as_string());
  }
  EXPECT_EQ(contents, (std::set<std::string>{"Your new website", "Make it your own."}));
}

// Both content files decode with the content store's full checks and are already in the
// canonical form the program writes, so the first save changes only what the owner changed.
TEST(StarterFiles, ContentFilesDecodeInCanonicalForm) {
  for (const std::string& bytes : {text("plim/snips.json"), clean_text("plim/snips.json")}) {
    // Decode succeeds only if the bytes parse, and the index inside the result carries its own
    // error, so both are checked.
    auto decoded = snips::Decode(bytes);
    ASSERT_TRUE(decoded) << decoded.error().message();
    ASSERT_TRUE(decoded->index) << decoded->index.error().message();
    // Serialising the decoded store again must reproduce the input byte for byte.
    EXPECT_EQ(decoded->store.Bytes(), bytes);
  }
}

TEST(StarterFiles, GitignoreEndsWithThePrivateFileBlock) {
  std::string g = text(".gitignore");
  // The file must end with these two entries, each ending in a newline.
  EXPECT_TRUE(g.ends_with("\n/plim/runtime/\n/plim/media/*.mp4\n")) << g;
  // Newlines on both sides make these whole-line matches, so the ".env" inside "!.env.example"
  // does not satisfy the first one.
  for (const char* line : {"\n.env\n", "\n.env.*\n", "\n!.env.example\n", "\n.DS_Store\n"}) {
    EXPECT_NE(g.find(line), std::string::npos) << line;
  }
}

TEST(StarterFiles, LayoutCarriesOwnerHooks) {
  std::string layout = text("site/main.layout.html");
  for (const char* part :
       {"{#if app.current_admin}<meta name=\"csrf-token\" "
        "content=\"{app.current_admin.csrf_token}\">{/if}",
        "{#if app.current_admin}{render /admin/toolbar}{/if}",
        "{#unless app.current_admin}<a class=\"admin-link\" href=\"/admin\">Admin</a>{/unless}",
        "{render /navigation}", "{slot}", "{page.title}", "{app.site_name}", "popover"}) {
    EXPECT_NE(layout.find(part), std::string::npos) << part;
  }
}

TEST(StarterFiles, ToolbarHasOneInlinePreferenceScript) {
  std::string t = text("site/admin/_toolbar.html");
  size_t open = t.find("<script>");
  ASSERT_NE(open, std::string::npos);
  size_t close = t.find("</script>", open);
  ASSERT_NE(close, std::string::npos);
  // open + 8 skips the eight characters of "<script>".
  std::string script = t.substr(open + 8, close - open - 8);
  EXPECT_NE(script.find("\"plim-editing:\"+"), std::string::npos);
  // "<script src=...>" does not contain "<script>", so the external editor script checked below is
  // not counted as a second inline one.
  EXPECT_EQ(t.find("<script>", close), std::string::npos);
  for (const char* part :
       {"id=\"plim-owner-root\"", "data-email=\"{app.current_admin.email}\"",
        "data-version=\"{app.current_admin.version}\"",
        "data-revision=\"{app.current_admin.revision}\"", "shadowrootmode=\"open\"",
        "/admin/assets/editor.css", "aria-label=\"Site administration\" inert",
        "<script src=\"/admin/assets/editor.js\" defer></script>"}) {
    EXPECT_NE(t.find(part), std::string::npos) << part;
  }
  for (const char* icon :
       {"align-center", "align-left", "align-right", "link", "list-ordered", "list"}) {
    // The trailing space keeps "list" from matching only as the start of "list-ordered".
    EXPECT_NE(t.find(std::string("{icon ") + icon + " "), std::string::npos) << icon;
  }
}

// In the starter set only HTML templates under site/ are checked, while every clean variant is
// checked whatever its type.
TEST(StarterFiles, TemplatesAvoidTheReservedDelimiter) {
  for (const File& f : Files()) {
    if (f.path.starts_with("site/") && f.path.ends_with(".html")) {
      EXPECT_EQ(f.bytes.find("[[NW"), std::string_view::npos) << f.path;
    }
  }
  for (const File& f : CleanVariants())
    EXPECT_EQ(f.bytes.find("[[NW"), std::string_view::npos) << f.path;
}

TEST(StarterFiles, AdminPagesSelectTheAdminLayout) {
  for (const char* page : {"site/admin/index.html", "site/admin/code.html", "site/admin/setup.html",
                           "site/admin/error.html"}) {
    // The header must be the very first bytes of each admin page.
    EXPECT_TRUE(text(page).starts_with("<!-- plim\nlayout: /admin.layout.html\n-->\n")) << page;
  }
}

TEST(StarterFiles, ContactFormFields) {
  std::string c = text("site/contact.html");
  EXPECT_NE(c.find("method=\"post\" action=\"/_plim/contact\""), std::string::npos);
  // Collects every distinct lowercase name attribute; the set must be exactly these four, so an
  // added or renamed field fails.
  RE2 field(R"re(name="([a-z]+)")re");
  EXPECT_EQ(captures(c, field), (std::set<std::string>{"name", "email", "message", "website"}));
}

TEST(StarterFiles, MailFrameHasOneSlot) {
  std::string frame = text("mailers/main.layout.html");
  size_t first = frame.find("{slot}");
  ASSERT_NE(first, std::string::npos);
  // Searching from first + 1 finds any second occurrence.
  EXPECT_EQ(frame.find("{slot}", first + 1), std::string::npos);
  EXPECT_NE(text("mailers/sign-in.email.html").find("{email.code}"), std::string::npos);
  EXPECT_NE(text("mailers/contact.email.txt").find("Name: {email.name}\nEmail: {email.address}\n"),
            std::string::npos);
}

// Team seed cards must be identical outside their fields for extraction to accept them.
TEST(StarterFiles, TeamSeedCardsShareTheirMarkup) {
  std::string team = text("site/team.html");
  // (?s:.*?) lets a card span lines and stops at the nearest closing tag, so each match is one
  // card.
  RE2 card(R"((<article class="person" multisnip="team">(?s:.*?)</article>))");
  // Captures the opening of a field and the start of its closing tag; the replacement drops the
  // text between them, so cards that differ only in field text become equal.
  RE2 field(R"((snip="[a-z]+">)[^<]*(</))");
  std::set<std::string> shapes;
  int count = 0;
  re2::StringPiece input(team);
  std::string one;
  while (RE2::FindAndConsume(&input, card, &one)) {
    RE2::GlobalReplace(&one, field, R"(\1\2)");
    shapes.insert(one);
    ++count;
  }
  // Six cards with a single stripped shape means the seeds differ only in their field text.
  EXPECT_EQ(count, 6);
  EXPECT_EQ(shapes.size(), 1u);
}

TEST(StarterFiles, EditorIconsAreCacheFiles) {
  const std::string root =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" "
      "fill=\"none\" "
      "stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" "
      "stroke-linejoin=\"round\">";
  // The body must be one or more shape elements, each with attributes whose values hold no quotes,
  // angle brackets, ampersands or braces, and each closed by an explicit end tag.
  RE2 shapes(
      R"(((<path|<circle|<ellipse|<rect|<line|<polyline|<polygon)( [a-z0-9]+="[^"<>&{}]*")+></[a-z]+>)+)");
  for (const char* name :
       {"align-center", "align-left", "align-right", "link", "list-ordered", "list"}) {
    std::string svg = text(std::string("plim/icons/") + name + ".svg");
    ASSERT_TRUE(svg.starts_with("<!-- Lucide 1.47.0\nISC License\n")) << name;
    size_t end = svg.find("\n-->\n");
    ASSERT_NE(end, std::string::npos) << name;
    // A "--" inside an HTML comment is not allowed; starting at offset 4 skips the opening "<!--".
    EXPECT_EQ(svg.substr(4, end - 4).find("--"), std::string::npos) << name;
    // end + 5 skips the five characters of "\n-->\n".
    std::string rest = svg.substr(end + 5);
    ASSERT_TRUE(rest.starts_with(root)) << name;
    ASSERT_TRUE(rest.ends_with("</svg>\n")) << name;
    // Strips the root tag from the front and the seven characters of "</svg>\n" from the end.
    std::string body = rest.substr(root.size(), rest.size() - root.size() - 7);
    EXPECT_TRUE(RE2::FullMatch(body, shapes)) << name << ": " << body;
  }
  EXPECT_EQ(text("plim/icons/.keep"), "");
}

}  // namespace
}  // namespace plim::starter
