/*
 * Checks how load turns a site folder into either a project or one error message. The tests cover
 * config parsing and validation, rejection of links and special files, legacy data and snip files,
 * discovery of routes and partials, the content file and missing folders. Each test builds a
 * throwaway folder with SiteFolder from relative paths and texts, calls load on its root, and
 * inspects the project or the error text. The fingerprint test compares fingerprints before and
 * after single changes, so it needs no fixed values.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/source_error.h"
#include "site/fingerprint.h"
#include "site/load.h"
#include "support/site_folder.h"

namespace plim::site {
namespace {

using plim::testing::Files;
using plim::testing::SiteFolder;
using plim::testing::TempDir;

// Collapses a load into one string for table tests: empty on success, otherwise the error message,
// so an expected "" means the folder must load.
std::string load_error(const SiteFolder& s) {
  auto p = load(s.root());
  return p ? "" : p.error().message();
}

// Messages with the file prefix and "invalid JSON" come from type conversion. Messages without it,
// such as the idle days range or the email rules, come from checks made after parsing. Syntax
// errors also carry a line, as in ":3:" for the brace after the trailing comma.
TEST(Load, ConfigurationErrors) {
  struct Case {
    std::string config, err;
  } cases[] = {
      {"{}", ".plim.config.json: app must be a JSON object"},
      {R"({"app": null})", ".plim.config.json: app must be a JSON object"},
      {R"({"app": {"site_name": "  "}})",
       ".plim.config.json: app.site_name must be a nonempty string"},
      {R"({"app": {"site_name": 5}})",
       ".plim.config.json: app.site_name must be a nonempty string"},
      {R"({"app": {"current_admin": {}}})",
       "app.current_admin is reserved for the authenticated request; remove it from config"},
      {R"({"app": 5})", ".plim.config.json: invalid JSON: cannot use number as app (an object)"},
      {R"({"app": {}, "admin": {"emails": "x"}})",
       ".plim.config.json: invalid JSON: cannot use string as admin.emails (a list of strings)"},
      {R"({"app": {}, "admin": {"session_idle_days": 1.5}})",
       ".plim.config.json: invalid JSON: cannot use number as admin.session_idle_days (a whole "
       "number)"},
      {R"({"app": {}, "admin": {"session_idle_days": 400}})",
       "admin.session_idle_days must be between 1 and 365"},
      {R"({"app": {}, "admin": {"emails": ["Owner <o@x.com>"]}})",
       "admin.emails must contain unique email addresses without display names"},
      {R"({"app": {}, "contact": {"to": "a@b.c, d@e.f"}})",
       "contact.to must be one email address without a display name"},
      {R"({"app": {}, "dev": {"email_preview": "yes"}})",
       ".plim.config.json: invalid JSON: cannot use string as dev.email_preview (true or false)"},
      {"{\n  \"app\": {},\n}", ".plim.config.json:3: invalid JSON: invalid character '}'"},
      {"{\"app\": {}", ".plim.config.json:1: invalid JSON: unexpected end of JSON input"},
  };
  // Each case gets a fresh folder, and on failure the config text is printed to show which case
  // broke.
  for (const auto& c : cases) {
    SiteFolder s(Files{{".plim.config.json", c.config}});
    EXPECT_EQ(load_error(s), c.err) << c.config;
  }
}

TEST(Load, SyntaxErrorIsASourceErrorWithoutExcerpt) {
  SiteFolder s(Files{{".plim.config.json", "{\n\"app\": {}\n\"x\": 1}"}});
  auto p = load(s.root());
  ASSERT_FALSE(p);
  // as<SourceError> gives null for other error kinds, so the ASSERT guards the field checks that
  // follow.
  const SourceError* se = as<SourceError>(p.error());
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->file, ".plim.config.json");
  EXPECT_EQ(se->line, 3);
  EXPECT_TRUE(se->lines.empty());
}

// Without app.site_name, the name is derived from the second SiteFolder argument: "my.cool_site"
// is expected as "My Cool Site", and site_name_configured stays false.
TEST(Load, DefaultAndConfiguredSiteName) {
  SiteFolder derived(Files{{".plim.config.json", R"({"app": {}})"}}, "my.cool_site");
  auto p = load(derived.root());
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ((*p)->site_name(), "My Cool Site");
  EXPECT_FALSE((*p)->site_name_configured);
  SiteFolder named(Files{{".plim.config.json",
                          R"({"app": {"site_name": "Acme"}, "admin": {"emails": [" A@B.co "]}})"}});
  p = load(named.root());
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)->site_name(), "Acme");
  EXPECT_TRUE((*p)->site_name_configured);
  EXPECT_EQ((*p)->admin.emails, std::vector<std::string>{"a@b.co"});
  EXPECT_EQ((*p)->admin.session_idle_days, 30);
}

TEST(Load, LinksAndSpecialFiles) {
  {
    SiteFolder s(Files{{".plim.config.json", R"({"app": {}})"}, {"elsewhere.html", "x"}});
    // A link inside site/ fails even though its target lies inside the same root.
    std::filesystem::create_symlink(s.root() + "/elsewhere.html", s.root() + "/site/x.html");
    EXPECT_EQ(load_error(s), "symlinks are unsupported: site/x.html");
  }
  {
    // Links in folders that are not part of the site are ignored.
    SiteFolder s(Files{
        {".plim.config.json", R"({"app": {}})"}, {"plim/runtime/keep", ""}, {".git/HEAD", ""}});
    // Targets outside the root cause no error here, because plim/runtime and .git are not among
    // the folders load checks.
    std::filesystem::create_symlink("/etc/passwd", s.root() + "/plim/runtime/link");
    std::filesystem::create_symlink("/etc", s.root() + "/.git/link");
    EXPECT_EQ(load_error(s), "");
  }
  {
    SiteFolder s(Files{{".plim.config.json", R"({"app": {}})"}});
    // A named pipe is neither a regular file nor a folder, so load must report it instead of
    // reading from it.
    ASSERT_EQ(::mkfifo((s.root() + "/site/pipe").c_str(), 0600), 0);
    EXPECT_EQ(load_error(s), "unsupported file: site/pipe");
  }
}

// The development server skips a reload when the fingerprint is unchanged, so it changes
// exactly when what the load reads changes.
TEST(Fingerprint, ChangesWithWhatTheLoadReads) {
  namespace fs = std::filesystem;
  // Each case applies one change to a fresh folder and says whether the fingerprint must differ
  // afterwards.
  struct Case {
    std::string name;
    std::function<void(const std::string& root)> change;
    bool changes;
  };
  // Creates parent folders first, so a change can write into folders that do not exist yet, such
  // as plim/runtime.
  auto write = [](const std::string& path, std::string_view text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  };
  // Runtime files, empty folders and hidden files must leave the fingerprint alone. A new or
  // changed page, a content file under plim, and removal of site must change it.
  const std::vector<Case> cases = {
      {"runtime file in a new plim folder",
       [&](const std::string& r) { write(r + "/plim/runtime/scratch.txt", "x"); }, false},
      {"empty plim folder", [](const std::string& r) { fs::create_directory(r + "/plim"); }, false},
      {"empty folder under site", [](const std::string& r) { fs::create_directory(r + "/site/a"); },
       false},
      {"hidden file", [&](const std::string& r) { write(r + "/.notes", "x"); }, false},
      {"new page", [&](const std::string& r) { write(r + "/site/about.html", "<p>a</p>"); }, true},
      {"changed page", [&](const std::string& r) { write(r + "/site/index.html", "<p>b</p>"); },
       true},
      {"content file in a new plim folder",
       [&](const std::string& r) { write(r + "/plim/snips.json", "{}"); }, true},
      {"site folder removed", [](const std::string& r) { fs::remove_all(r + "/site"); }, true},
  };
  for (const auto& c : cases) {
    SiteFolder s(Files{{".plim.config.json", R"({"app": {}})"}, {"site/index.html", "<p>a</p>"}});
    // Only inequality with the earlier fingerprint is checked, never a fixed value.
    std::string before = fingerprint(s.root());
    c.change(s.root());
    EXPECT_EQ(fingerprint(s.root()) != before, c.changes) << c.name;
  }
}

// Data and snip files under plim share one name space, and their names are validated. Non-JSON
// files and subfolders of plim/data are skipped, which is why the notes.txt and sub/x.json case
// loads. The [[NW delimiter fails only in HTML pages, not in other files under site.
TEST(Load, LegacyDataAndTemplates) {
  const std::string cfg = R"({"app": {}})";
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string err;
  } cases[] = {
      {{{"plim/data/team.json", "{}"}, {"plim/snips/team.json", "{}"}},
       R"(duplicate legacy snip/data name "team")"},
      {{{"plim/data/-x.json", "{}"}}, R"(invalid data name "-x")"},
      {{{"plim/snips/a b.json", "{}"}}, R"(invalid snip name "a b")"},
      {{{"plim/data/list.json", "null"}}, "data list must contain a JSON object"},
      {{{"plim/data/list.json", "[1,2]"}},
       "plim/data/list.json: invalid JSON: cannot use array as data list (an object)"},
      {{{"plim/data/notes.txt", "ignored"}, {"plim/data/sub/x.json", "[]"}}, ""},
      {{{"site/page.html", "<p>[[NW</p>"}}, "page.html: reserved template delimiter [[NW"},
      {{{"site/blog/x.txt", "[[NW is fine in assets"}}, ""},
  };
  // The config is appended after the case's own files, so c.files[0] names the file the case is
  // about.
  for (const auto& c : cases) {
    auto files = c.files;
    files.emplace_back(".plim.config.json", cfg);
    SiteFolder s(files);
    EXPECT_EQ(load_error(s), c.err) << c.files[0].first;
  }
}

// One folder holds every kind of name, to show which files become routes, assets or partials and
// which are skipped.
TEST(Load, RoutesAndPartials) {
  SiteFolder s(Files{{".plim.config.json", R"({"app": {}})"},
                     {"site/index.html", "home"},
                     {"site/Index.html", "cap"},
                     {"site/blog/index.html", "blog"},
                     {"site/our-team.html", "team"},
                     {"site/main.layout.html", "{slot}"},
                     {"site/_card.html", "card"},
                     {"site/shared/_card.html", "card"},
                     {"site/errors/_404.html", "partial"},
                     {"site/_404.html", "not found"},
                     {"site/_500.html", "error"},
                     {"site/.draft.html", "draft"},
                     {"site/images/_raw/x.png", "png"},
                     {"site/admin/index.html", "sign in"},
                     {"site/css/site.css", "body{}"},
                     {"site/README.md", "docs"}});
  auto p = load(s.root());
  ASSERT_TRUE(p) << p.error().message();
  // index.html maps to its folder's route, but Index.html keeps its capital and becomes /Index.
  // Layouts, underscore files, hidden files and admin/index.html produce no route.
  EXPECT_EQ((*p)->routes(), (std::vector<std::string>{"/", "/Index", "/blog", "/our-team"}));
  // Only site.css counts as an asset: the file under the _raw folder and README.md are left out.
  EXPECT_EQ((*p)->assets.size(), 1u);
  EXPECT_EQ((*p)->assets.at("/css/site.css"), "site/css/site.css");
  EXPECT_EQ((*p)->asset_data.at("/css/site.css"), "body{}");
  // The top-level _404.html and _500.html are not partials, but errors/_404.html in a subfolder
  // is. The list comes out in path order.
  std::vector<std::string> partials;
  for (const auto& [path, text] : (*p)->partials) partials.push_back(path);
  EXPECT_EQ(partials,
            (std::vector<std::string>{"_card.html", "errors/_404.html", "shared/_card.html"}));
}

// Errors name the file relative to site. A collision lists about/index.html before about.html, and
// a double extension or a percent sign makes an unsupported public URL.
TEST(Load, RouteErrors) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string err;
  } cases[] = {
      {{{"site/about.html", "a"}, {"site/about/index.html", "b"}},
       "route collision at /about: about/index.html and about.html"},
      {{{"site/admin.html", "a"}}, "admin.html: /admin is reserved for the editor"},
      {{{"site/report.html.txt", "a"}},
       R"(report.html.txt: unsupported public URL "/report.html.txt")"},
      {{{"site/a%20b.png", "a"}}, R"(a%20b.png: unsupported public URL "/a%20b.png")"},
  };
  for (const auto& c : cases) {
    auto files = c.files;
    files.emplace_back(".plim.config.json", R"({"app": {}})");
    SiteFolder s(files);
    EXPECT_EQ(load_error(s), c.err);
  }
}

// The first case is a minimal valid snips.json. The others show the old plims.json path, a
// non-object top level, and a page key "x" that is not a route.
TEST(Load, ContentFile) {
  const std::string cfg = R"({"app": {}})";
  struct Case {
    std::string path, text, err;
  } cases[] = {
      {"plim/snips.json",
       R"({"pages":{"/":{"snips":{"abcdefghij":{"content":"<b>x</b>"}}}},"shared":{"snips":{}}})",
       ""},
      {"plim/plims.json", "{}",
       "unsupported old content path plim/plims.json; update the site to the snip format before "
       "continuing"},
      {"plim/snips.json", "[]", "snips.json must be an object"},
      {"plim/snips.json", R"({"pages":{"x":{}}})", R"(invalid snip page "x")"},
  };
  for (const auto& c : cases) {
    SiteFolder s(Files{{".plim.config.json", cfg}, {c.path, c.text}});
    EXPECT_EQ(load_error(s), c.err) << c.path;
  }
  // A valid content file and one legacy data file load together, each giving one entry in its
  // index.
  SiteFolder ok(Files{
      {".plim.config.json", cfg}, {"plim/snips.json", cases[0].text}, {"plim/data/a.json", "{}"}});
  auto p = load(ok.root());
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)->content_index.size(), 1u);
  EXPECT_EQ((*p)->legacy_data.size(), 1u);
}

// An empty folder fails with a not-exist error. A config without a site folder fails while opening
// site.
TEST(Load, MissingPiecesFail) {
  TempDir empty;
  auto p = load(empty.path());
  ASSERT_FALSE(p);
  EXPECT_TRUE(is_not_exist(p.error()));
  SiteFolder nosite(Files{{".plim.config.json", R"({"app": {}})"}});
  std::filesystem::remove(nosite.root() + "/site");
  EXPECT_EQ(load_error(nosite), "open site directory: lstat site: no such file or directory");
}

}  // namespace
}  // namespace plim::site
