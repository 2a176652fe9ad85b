// Extraction runs over real site folders: rewriting, placement, archive and restore,
// no-op runs, and the recovery file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include <re2/re2.h>

#include "extract/editing.h"
#include "extract/extract.h"
#include "site/load.h"
#include "snips/store.h"
#include "support/site_folder.h"

namespace plim::extract {
namespace {

using testing::Files;
using testing::SiteFolder;

// The minimal site configuration that Site puts in front of every test folder's files.
const char* kConfig = R"({"app": {"site_name": "Test"}})";

// Wraps a temporary site folder: read and write take paths under the site root and add the
// "my-site/" prefix that the temporary directory helpers expect, while exists joins the path onto
// root().
struct Site {
  explicit Site(Files files) : folder(with_config(std::move(files))) {}
  static Files with_config(Files files) {
    // Inserting at the front keeps the test's own files after the config, in the order given.
    files.insert(files.begin(), {".plim.config.json", kConfig});
    return files;
  }
  [[nodiscard]] std::string read(const std::string& rel) const {
    return folder.tmp().read("my-site/" + rel);
  }
  void write(const std::string& rel, const std::string& text) const {
    folder.tmp().write("my-site/" + rel, text);
  }
  [[nodiscard]] bool exists(const std::string& rel) const {
    return std::filesystem::exists(folder.root() + "/" + rel);
  }
  // Decodes plim/snips.json; a decode failure is recorded as a failed expectation and yields an
  // empty store, so later checks fail instead of reading a missing result.
  [[nodiscard]] snips::Store store() const {
    auto d = snips::Decode(read("plim/snips.json"));
    EXPECT_TRUE(d) << d.error().message();
    return d ? std::move(d->store) : snips::empty_store();
  }
  // The result is either an error or whether the run changed anything; a run with nothing left to
  // extract gives false.
  [[nodiscard]] Result<bool> extract() const { return extract_snips(folder.root()); }
  SiteFolder folder;
};

// The IDs of the generated directives of a text, in order.
std::vector<std::string> directive_ids(const std::string& text) {
  // Only ten-character alphanumeric IDs closed directly by "}" match, so media bindings such as
  // "{snip id.src}" are not counted here.
  static const RE2 kSnip(R"(\{snip ([A-Za-z0-9]{10})\})");
  std::vector<std::string> out;
  re2::StringPiece input(text);
  std::string id;
  while (RE2::FindAndConsume(&input, kSnip, &id)) out.push_back(id);
  return out;
}

// Looks up an entry by scope: an empty route means the shared scope, any other route a page. It
// returns null when the page is absent or empty, has no snips, or lacks the ID.
const snips::Entry* entry(const snips::Store& s, const std::string& route, const std::string& id) {
  const snips::Page* page = nullptr;
  if (route.empty()) {
    page = &s.Shared;
  } else if (auto it = s.Pages.find(route); it != s.Pages.end() && it->second) {
    page = &*it->second;
  }
  if (!page || !page->Snips) return nullptr;
  auto e = page->Snips->find(id);
  return e == page->Snips->end() ? nullptr : &e->second;
}

// Covers a bare attribute, a labelled one among other attributes, and one written with no space
// before the next attribute; each other attribute must survive in place.
TEST(Extract, RewritesRegionsIntoDirectivesAndStoresTheirContent) {
  Site s(Files{
      {"site/about.html",
       "<p snip>Hello</p>\n<h1 class=\"t\" snip=\"title\" id=\"x\">A <b>b</b></h1>\n"
       "<section snip=\"s\"class=\"wide\">\n<h2>T</h2><script>alert(1)</script>\n</section>"}});
  auto r = s.extract();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(*r);
  std::string about = s.read("site/about.html");
  auto ids = directive_ids(about);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(about, "<p>{snip " + ids[0] + "}</p>\n<h1 class=\"t\" id=\"x\">{snip " + ids[1] +
                       "}</h1>\n<section class=\"wide\">{snip " + ids[2] + "}</section>");
  snips::Store store = s.store();
  const snips::Entry* hello = entry(store, "/about", ids[0]);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->Content, "Hello");
  EXPECT_EQ(hello->Label, "");
  EXPECT_EQ(entry(store, "/about", ids[1])->Label, "title");
  EXPECT_EQ(entry(store, "/about", ids[1])->Content, "A <b>b</b>");
  // The script element is dropped from stored content while the surrounding newlines stay, yet the
  // template keeps only the directive.
  EXPECT_EQ(entry(store, "/about", ids[2])->Content, "\n<h2>T</h2>\n");
  // A successful run removes its recovery file.
  EXPECT_FALSE(s.exists(std::string(kPendingSnips)));
  // The result loads, and a second run changes nothing.
  auto p = site::load(s.folder.root());
  ASSERT_TRUE(p) << p.error().message();
  std::string content = s.read("plim/snips.json");
  auto again = s.extract();
  ASSERT_TRUE(again) << again.error().message();
  // The second run reports no change and leaves both files byte for byte as they were.
  EXPECT_FALSE(*again);
  EXPECT_EQ(s.read("site/about.html"), about);
  EXPECT_EQ(s.read("plim/snips.json"), content);
}

// Regions in layouts and in underscore partials land in the shared scope (route ""), while a page
// region lands under its route, with index.html mapped to "/".
TEST(Extract, SharedScopesAndMovesToSharedWhenUsedTwice) {
  Site s(Files{{"site/main.layout.html", "<footer snip>F</footer>{slot}"},
               {"site/_card.html", "<div snip>Card</div>"},
               {"site/index.html", "<p snip>Home</p>{render card}"},
               {"site/about.html", "<p>About</p>"}});
  ASSERT_TRUE(s.extract());
  std::string footer = directive_ids(s.read("site/main.layout.html"))[0];
  std::string card = directive_ids(s.read("site/_card.html"))[0];
  std::string home = directive_ids(s.read("site/index.html"))[0];
  snips::Store store = s.store();
  EXPECT_TRUE(entry(store, "", footer));
  EXPECT_TRUE(entry(store, "", card));
  EXPECT_TRUE(entry(store, "/", home));

  // Using the home directive on a second page moves its entry from "/" into the shared scope with
  // its content kept.
  s.write("site/about.html", "<p>{snip " + home + "}</p>");
  auto r = s.extract();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(*r);
  store = s.store();
  EXPECT_FALSE(entry(store, "/", home));
  ASSERT_TRUE(entry(store, "", home));
  EXPECT_EQ(entry(store, "", home)->Content, "Home");
}

// A region whose body already holds a directive loses only the attribute, spaces around the
// directive included; the attribute's label replaces the stored one while the content stays.
TEST(Extract, ExistingDirectiveOnlyLosesTheAttributeAndTakesTheLabel) {
  const std::string content =
      R"({"pages": {"/": {"snips": {"a7Km2pQ9xB": {"label": "old", "content": "Kept"}}}}})";
  Site s(Files{{"site/index.html", "<p snip=\"new label\"> {snip a7Km2pQ9xB} </p>"},
               {"plim/snips.json", content}});
  auto r = s.extract();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(s.read("site/index.html"), "<p> {snip a7Km2pQ9xB} </p>");
  snips::Store store = s.store();
  const snips::Entry* e = entry(store, "/", "a7Km2pQ9xB");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Label, "new label");
  EXPECT_EQ(e->Content, "Kept");
}

// An entry no template uses moves to the archive; when a directive names it again, it comes back
// under the new page with both content and label.
TEST(Extract, ArchivesUnusedSnipsAndRestoresThemWhenTheyReturn) {
  Site s(Files{{"site/index.html", "<p snip=\"intro\">Hi</p>"}, {"site/about.html", "<p>x</p>"}});
  ASSERT_TRUE(s.extract());
  std::string id = directive_ids(s.read("site/index.html"))[0];

  s.write("site/index.html", "<p>gone</p>");
  auto r = s.extract();
  ASSERT_TRUE(r && *r);
  snips::Store store = s.store();
  EXPECT_FALSE(entry(store, "/", id));
  ASSERT_TRUE(store.Archive.contains(id));
  EXPECT_EQ(store.Archive.at(id).Content, "Hi");

  s.write("site/about.html", "<div>{snip " + id + "}</div>");
  r = s.extract();
  ASSERT_TRUE(r && *r);
  store = s.store();
  EXPECT_FALSE(store.Archive.contains(id));
  ASSERT_TRUE(entry(store, "/about", id));
  EXPECT_EQ(entry(store, "/about", id)->Content, "Hi");
  EXPECT_EQ(entry(store, "/about", id)->Label, "intro");
}

// Each case must fail with exactly this message and leave every file untouched; template errors
// name the path below site/ and the line.
TEST(Extract, Errors) {
  struct Case {
    Files files;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Files{{"site/index.html", "<p>{snip a7Km2pQ9xB}</p>"}},
       "missing snip a7Km2pQ9xB in plim/snips.json"},
      {Files{{"site/index.html", "<div snip><p snip>x</p></div>"}},
       "index.html:1: nested snip regions are not allowed"},
      {Files{{"site/index.html", "<p>ok</p>"}, {"site/x/y.html", "<p snip>x"}},
       "x/y.html:1: unclosed snip region"},
      {Files{
           {"site/index.html", "<img src=\"{snip a7Km2pQ9xB.src}\" alt=\"{snip a7Km2pQ9xB.alt}\">"},
           {"plim/snips.json",
            R"({"pages": {"/": {"snips": {"a7Km2pQ9xB": {"content": "text"}}}}})"}},
       "index.html:1: missing or incorrect image snip a7Km2pQ9xB"},
      {Files{{"site/index.html", "<p snip>x</p>"}, {"plim/plims.json", "{}"}},
       "unsupported old content path plim/plims.json; update the site to the snip format before "
       "continuing"},
  };
  for (const Case& c : cases) {
    Site s(c.files);
    std::map<std::string, std::string> before;
    for (const auto& [path, text] : c.files) before[path] = text;
    auto r = s.extract();
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message(), c.error);
    for (const auto& [path, text] : before)
      EXPECT_EQ(s.read(path), text) << "nothing is written: " << path;
    // A failed run must not create plim/snips.json when the folder had none.
    EXPECT_FALSE(s.exists("plim/snips.json") && !before.contains("plim/snips.json"));
  }
}

// Neither the short name "contact" nor the ID backed only by a legacy data file becomes an entry;
// only the new region does, so "/" holds one snip.
TEST(Extract, LegacyDataNamesAreNotSnips) {
  Site s(Files{{"site/index.html", "<p>{snip contact}</p><p>{snip a7Km2pQ9xB}</p><p snip>x</p>"},
               {"plim/data/a7Km2pQ9xB.json", R"({"text": "legacy"})"},
               {"plim/snips/contact.json", R"({"text": "c"})"}});
  auto r = s.extract();
  ASSERT_TRUE(r) << r.error().message();
  snips::Store store = s.store();
  ASSERT_TRUE(store.Pages.contains("/"));
  EXPECT_EQ(store.Pages.at("/")->Snips->size(), 1u);
  EXPECT_FALSE(store.Pages.at("/")->Snips->contains("a7Km2pQ9xB"));
}

// The first editing load extracts the region and reports it; the second finds nothing to extract.
TEST(Extract, LoadEditingReportsTheUpdate) {
  Site s(Files{{"site/index.html", "<p snip>Hi</p>"}});
  Context ctx = Context::background();
  auto p = load_editing(ctx, s.folder.root());
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_TRUE((*p)->snips_updated);
  auto again = load_editing(ctx, s.folder.root());
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_FALSE((*again)->snips_updated);
}

// A run interrupted after its recovery file was written is finished by the next run; a
// planned template edited in between stops it and keeps the recovery file.
TEST(Transaction, RecoveryFileIsReplayedOrKept) {
  const std::string before = R"({"pages": {}})";
  const std::string content = R"({"pages": {"/": {"snips": {"a7Km2pQ9xB": {"content": "Hi"}}}}})";
  SnipEdits edits = {{"site/index.html", {"<p snip>Hi</p>", "<p>{snip a7Km2pQ9xB}</p>"}}};
  std::string record = encode_snip_transaction(before, content, edits);
  EXPECT_EQ(
      record,
      R"({"BeforeContent":{"pages":{}},"Content":{"pages":{"/":{"snips":{"a7Km2pQ9xB":{"content":"Hi"}}}}},)"
      R"("Edits":{"site/index.html":{"Before":"\u003cp snip\u003eHi\u003c/p\u003e",)"
      R"("After":"\u003cp\u003e{snip a7Km2pQ9xB}\u003c/p\u003e"}}})");

  // Templates and content match the record's before state, so the run writes the after state and
  // removes the recovery file.
  Site ok(Files{{"site/index.html", "<p snip>Hi</p>"},
                {"plim/snips.json", before},
                {std::string(kPendingSnips), record}});
  auto r = ok.extract();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(ok.read("site/index.html"), "<p>{snip a7Km2pQ9xB}</p>");
  snips::Store store = ok.store();
  ASSERT_TRUE(entry(store, "/", "a7Km2pQ9xB"));
  EXPECT_EQ(entry(store, "/", "a7Km2pQ9xB")->Content, "Hi");
  EXPECT_FALSE(ok.exists(std::string(kPendingSnips)));

  // The template matches neither the before nor the after text, so the run stops, keeps the
  // recovery file and leaves snips.json as it was.
  Site edited(Files{{"site/index.html", "<p snip>Changed by hand</p>"},
                    {"plim/snips.json", before},
                    {std::string(kPendingSnips), record}});
  r = edited.extract();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "site/index.html changed during extraction; restore the original or pending template "
            "before retrying");
  EXPECT_TRUE(edited.exists(std::string(kPendingSnips)));
  EXPECT_EQ(edited.read("plim/snips.json"), before);

  // The content file differs from the recorded before content, so the run stops and keeps the
  // recovery file.
  Site content_changed(Files{{"site/index.html", "<p snip>Hi</p>"},
                             {"plim/snips.json", R"({"shared": {}})"},
                             {std::string(kPendingSnips), record}});
  r = content_changed.extract();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "plim/snips.json changed during extraction; recovery file retained. Reconcile it with "
            "plim/runtime/.snips-pending.json before retrying");
  EXPECT_TRUE(content_changed.exists(std::string(kPendingSnips)));

  // A recorded path that climbs out of the site with ".." is refused.
  Site bad_path(Files{{"site/index.html", "<p>x</p>"},
                      {std::string(kPendingSnips),
                       encode_snip_transaction("", content, {{"../x.html", {"a", "b"}}})}});
  r = bad_path.extract();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid snip transaction path");
}

TEST(Transaction, SameSnipJSON) {
  // Whitespace between tokens is ignored, yet number spelling (1.0 against 1) and key order count,
  // and empty or invalid text never matches, not even itself.
  EXPECT_TRUE(same_snip_json("{\"a\": [1, 2]}\n", "{\"a\":[1,2]}"));
  EXPECT_FALSE(same_snip_json("{\"a\": 1.0}", "{\"a\": 1}"));
  EXPECT_FALSE(same_snip_json("{\"b\": 1, \"a\": 2}", "{\"a\": 2, \"b\": 1}"));
  EXPECT_FALSE(same_snip_json("", ""));
  EXPECT_FALSE(same_snip_json("{", "{"));
}

// Kills a child process at every write of a run over a site with several templates, then
// runs again: the site always ends fully extracted, with every directive's content stored.
TEST(Transaction, SurvivesBeingKilledAtEveryWrite) {
  // Four templates with five regions, one of them holding markup, so the expected content set
  // below is known.
  const Files files = {{"site/index.html", "<h1 snip=\"title\">Home</h1><p snip>One</p>"},
                       {"site/about.html", "<p snip>About</p>"},
                       {"site/main.layout.html", "<footer snip>Foot</footer>{slot}"},
                       {"site/blog/index.html", "<div snip><p>Blog</p></div>"}};
  // The writes: recovery file, content file, four templates, removal of the recovery file.
  for (int kill_at = 1; kill_at <= 8; ++kill_at) {
    // Each kill point gets a fresh folder, so no run sees what an earlier iteration left behind.
    Site s(files);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int writes = 0;
      // The hook is called once per write; the child raises SIGKILL at write number kill_at, so
      // for kill_at 8, past the seven writes, the run completes.
      set_snip_write_hook([&](std::string_view) {
        if (++writes == kill_at) ::raise(SIGKILL);
      });
      auto r = s.extract();
      ::_exit(r ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (kill_at <= 7) {
      ASSERT_TRUE(WIFSIGNALED(status)) << kill_at;
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kill_at;
    }
    auto r = s.extract();
    ASSERT_TRUE(r) << "kill at " << kill_at << ": " << r.error().message();
    EXPECT_FALSE(s.exists(std::string(kPendingSnips))) << kill_at;
    snips::Store store = s.store();
    auto index = store.Index();
    ASSERT_TRUE(index);
    std::map<std::string, std::string> seen;
    for (const auto& [path, text] : files) {
      std::string now = s.read(path);
      // After extraction a template has no " snip" attribute left, since directives begin with
      // "{snip" and not with a space.
      EXPECT_EQ(now.find(" snip"), std::string::npos) << kill_at << " " << path << ": " << now;
      for (const std::string& id : directive_ids(now)) {
        ASSERT_TRUE(index->contains(id)) << kill_at << " " << path;
        seen[id] = index->at(id).Content;
      }
    }
    // Comparing contents, not IDs, lets the recovered run pick its own IDs while still requiring
    // each region's text once.
    std::set<std::string> contents;
    for (const auto& [id, c] : seen) contents.insert(c);
    EXPECT_EQ(contents, (std::set<std::string>{"Home", "One", "About", "Foot", "<p>Blog</p>"}))
        << kill_at;
    // Exactly five entries means no killed run left an extra entry behind.
    EXPECT_EQ(index->size(), 5u) << kill_at;
    auto p = site::load(s.folder.root());
    EXPECT_TRUE(p) << kill_at << ": " << p.error().message();
  }
}

}  // namespace
}  // namespace plim::extract
