// plim status on real site folders: the report, every kind of broken folder, and that the
// command never writes anything.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/run_plim.h"
#include "support/site_folder.h"

namespace plim::e2e {
namespace {

using plim::testing::Files;
using plim::testing::SiteFolder;
namespace fs = std::filesystem;

// Every path below `root` with its size and modification time, to prove nothing changed.
std::string snapshot(const std::string& root) {
  // Records every entry, directories included, with its modification time. A file added or removed
  // anywhere therefore changes a directory's line, and the string changes with it.
  std::string out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    out += e.path().string();
    if (e.is_regular_file()) out += " " + std::to_string(e.file_size());
    out += " " + std::to_string(fs::last_write_time(e.path()).time_since_epoch().count()) + "\n";
  }
  return out;
}

// The app block has no site_name, so the report shows the folder name, "corner-bakery", as "Corner
// Bakery". The route list holds /, /about and /our-team, but not _card.html. The session line is
// built from the root and from session_idle_days 7.
TEST(Status, ReportsAValidSite) {
  SiteFolder s(
      Files{
          {".plim.config.json",
           R"({"app": {}, "admin": {"emails": ["Owner@Example.com"], "session_idle_days": 7}})"},
          {"site/index.html", "<h1>{app.site_name}</h1>"},
          {"site/about/index.html", "<p>About</p>"},
          {"site/our-team.html", "<p>Team</p>"},
          {"site/_card.html", "card"},
          {"site/css/site.css", "body{}"},
          {"site/images/mark.svg", "<svg/>"},
          {"plim/data/hours.json", R"({"open": "7-15"})"},
          {"plim/snips.json",
           R"({"pages": {"/": {"snips": {"abcdefghij": {"content": "hi"}}}}, "shared": {"snips": {}}})"}},
      "corner-bakery");
  std::string before = snapshot(s.root());
  PlimResult r = RunPlim(Args({"status"}, s.root()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Valid local project: Corner Bakery\n"
            "3 pages, 2 assets, 2 snips\n"
            "Local sessions: " +
                s.root() +
                "/plim/runtime/sessions.json (7-day idle expiry)\n"
                "  /\n  /about\n  /our-team\n");
  EXPECT_EQ(r.err, "");
  // An unchanged snapshot shows that status wrote, touched and created nothing.
  EXPECT_EQ(snapshot(s.root()), before);
}

// Each case gets a fresh folder. It must fail with exit code 1, exactly one line on standard
// error, and nothing on standard output.
TEST(Status, BrokenFoldersFailWithOneLine) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string err;
  } cases[] = {
      {"no config",
       {},
       "plim: .plim.config.json: lstat .plim.config.json: no such file or directory\n"},
      {"empty config",
       {{".plim.config.json", "{}"}},
       "plim: .plim.config.json: app must be a JSON object\n"},
      {"syntax",
       {{".plim.config.json", "{\n  \"app\": {}\n  \"dev\": {}\n}"}},
       "plim: .plim.config.json:3: invalid JSON: invalid character '\"'\n"},
      {"blank name",
       {{".plim.config.json", R"({"app": {"site_name": " "}})"}},
       "plim: .plim.config.json: app.site_name must be a nonempty string\n"},
      {"bad owner",
       {{".plim.config.json", R"({"app": {}, "admin": {"emails": ["x"]}})"}},
       "plim: admin.emails must contain unique email addresses without display names\n"},
      {"reserved",
       {{".plim.config.json", R"({"app": {}})"}, {"site/x.html", "[[NW"}},
       "plim: x.html: reserved template delimiter [[NW\n"},
      {"duplicate data",
       {{".plim.config.json", R"({"app": {}})"},
        {"plim/data/a.json", "{}"},
        {"plim/snips/a.json", "{}"}},
       "plim: duplicate legacy snip/data name \"a\"\n"},
      {"collision",
       {{".plim.config.json", R"({"app": {}})"}, {"site/a.html", ""}, {"site/a/index.html", ""}},
       "plim: route collision at /a: a/index.html and a.html\n"},
  };
  // The case name is attached to every expectation, so a failure says which broken folder caused
  // it.
  for (const auto& c : cases) {
    SiteFolder s(c.files);
    std::string before = snapshot(s.root());
    PlimResult r = RunPlim(Args({"status"}, s.root()));
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(snapshot(s.root()), before) << c.name;
  }
}

// Each block below builds its own folder, so one special file cannot affect the next check.
TEST(Status, LinksSpecialFilesAndOversizedFiles) {
  {
    SiteFolder s(Files{{".plim.config.json", R"({"app": {}})"}});
    // The link points outside the site and is refused by path: site/etc.
    fs::create_directory_symlink("/etc", s.root() + "/site/etc");
    PlimResult r = RunPlim(Args({"status"}, s.root()));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "plim: symlinks are unsupported: site/etc\n");
  }
  {
    SiteFolder s(Files{{".plim.config.json", R"({"app": {}})"}});
    // ASSERT rather than EXPECT, because without the fifo the check below would test nothing.
    ASSERT_EQ(::mkfifo((s.root() + "/site/pipe").c_str(), 0600), 0);
    PlimResult r = RunPlim(Args({"status"}, s.root()));
    EXPECT_EQ(r.err, "plim: unsupported file: site/pipe\n");
  }
  {
    SiteFolder s(Files{{".plim.config.json", R"({"app": {}})"}, {"site/big.bin", ""}});
    // 104857601 is 100 × 1024 × 1024 + 1, one byte over 100 MiB. The test grows the empty file to
    // that size without writing any content itself.
    fs::resize_file(s.root() + "/site/big.bin", 104857601);
    PlimResult r = RunPlim(Args({"status"}, s.root()));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "plim: file exceeds size limit: site/big.bin\n");
  }
}

}  // namespace
}  // namespace plim::e2e
