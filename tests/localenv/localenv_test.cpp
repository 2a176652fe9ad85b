// Saving and reading the .env of a folder: what is kept, what is refused, and that a failure
// never loses the old file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "localenv/localenv.h"
#include "localenv/private_file.h"
#include "support/temp_dir.h"

namespace plim::localenv {
namespace {

namespace fs = std::filesystem;
using plim::testing::TempDir;

// The sender name contains double quotes, so the saved line must escape them.
const std::map<std::string, std::string> kMail = {{"RESEND_API_KEY", "re_new_key_123"},
                                                  {"PLIM_EMAIL_NAME", "Studio \"Nord\""},
                                                  {"PLIM_EMAIL_FROM", "hi@example.com"}};
// Order in which save appends the names. A std::map would iterate them as PLIM_EMAIL_FROM,
// PLIM_EMAIL_NAME, RESEND_API_KEY, so the RESEND_API_KEY-first order in the expected file comes
// from this list.
const std::vector<std::string> kOrder = {"RESEND_API_KEY", "PLIM_EMAIL_NAME", "PLIM_EMAIL_FROM"};

// Permission bits of the path itself: lstat does not follow a link, and the 07777 mask drops the
// file-type bits. The lstat result is unchecked, so a missing path yields 0 from the zeroed
// struct.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Sorted so that whole-folder comparisons can show no temporary file was left behind.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Save, KeepsOtherLinesAndAppendsTheSavedNamesQuoted) {
  TempDir dir;
  // Old assignments of saved names are removed wherever they stand, in export form or with spaces
  // around =. The names are then rewritten at the end in kOrder, double-quoted. Comments, other
  // assignments and inner blank lines stay in place, while trailing blank lines are dropped.
  dir.write(".env",
            "# local settings\n"
            "export RESEND_API_KEY=re_old_key_999\n"
            "\n"
            "OTHER='kept as written'\n"
            "PLIM_EMAIL_FROM = old@example.com\n\n\n");
  ASSERT_TRUE(save(dir.path(), kMail, kOrder).has_value());
  EXPECT_EQ(dir.read(".env"),
            "# local settings\n"
            "\n"
            "OTHER='kept as written'\n"
            "RESEND_API_KEY=\"re_new_key_123\"\n"
            "PLIM_EMAIL_NAME=\"Studio \\\"Nord\\\"\"\n"
            "PLIM_EMAIL_FROM=\"hi@example.com\"\n");
  EXPECT_EQ(mode_of(dir / ".env"), 0600u);
  auto back = read(dir.path());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->at("PLIM_EMAIL_NAME"), "Studio \"Nord\"");
  EXPECT_EQ(back->at("OTHER"), "kept as written");
  // Besides .env, save creates .gitignore and nothing else remains in the folder.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".env", ".gitignore"}));
}

// Trailing blank lines are ignored when deciding whether the file already ends with the two rules.
// If it does, the file is left as it was, trailing blanks and missing final newline included.
// Otherwise those blanks are trimmed and the rules appended, and an empty or missing file gets a
// leading blank line.
TEST(Save, IgnoreRulesEndTheGitignore) {
  struct Case {
    std::optional<std::string> before;  // nullopt: no .gitignore
    std::string after;
  } cases[] = {
      {std::nullopt, "\n/.env.plim-*\n/.env\n"},
      {"", "\n/.env.plim-*\n/.env\n"},
      {"node_modules/\n\n\n", "node_modules/\n/.env.plim-*\n/.env\n"},
      {"/.env\n", "/.env\n/.env.plim-*\n/.env\n"},
      {"/.env.plim-*\n/.env", "/.env.plim-*\n/.env"},
      {"dist/\n/.env.plim-*\n/.env\n\n", "dist/\n/.env.plim-*\n/.env\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.value_or("(none)"));
    TempDir dir;
    if (c.before) dir.write(".gitignore", *c.before);
    ASSERT_TRUE(save(dir.path(), kMail, kOrder).has_value());
    EXPECT_EQ(dir.read(".gitignore"), c.after);
    // The mode is checked only when save wrote the file; an untouched file keeps the mode it was
    // created with.
    if (!c.before || *c.before != c.after) {
      EXPECT_EQ(mode_of(dir / ".gitignore"), 0644u);
    }
  }
}

// Each case prepares a folder save must refuse, snapshots every entry before and after, and
// requires identical snapshots. The size cases sit on either side of 65536 bytes: "A=" plus 65535
// bytes is 65537 on disk. The comment case is 65504 bytes before saving and only goes over once
// the assignments are appended.
TEST(Save, RefusesWhatItMustNotReplace) {
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> prepare;
    std::string error;
  } cases[] = {
      {"malformed .env",
       [](const TempDir& d) { d.write(".env", "# keep me\nNOT AN ASSIGNMENT\n"); },
       "Check .env line 2: use NAME=value assignments."},
      {".env is a link",
       [](const TempDir& d) {
         // The link target is itself valid, so the refusal comes from the link and not from its
         // content.
         d.write("real.env", "A=1\n");
         fs::create_symlink("real.env", d / ".env");
       },
       ".env must be a regular file, not a link."},
      {".env is a folder", [](const TempDir& d) { fs::create_directory(d / ".env"); },
       ".env must be a regular file, not a link."},
      {".env over 64 KiB",
       [](const TempDir& d) { d.write(".env", "A=" + std::string(65535, 'x')); },
       ".env could not be read or exceeds 64 KiB."},
      {".gitignore is a link",
       [](const TempDir& d) {
         d.write("real.ignore", "x\n");
         fs::create_symlink("real.ignore", d / ".gitignore");
       },
       ".gitignore must be a regular file, not a link."},
      {"result over 64 KiB",
       [](const TempDir& d) { d.write(".env", "# " + std::string(65500, 'c') + "\n"); },
       "The updated .env would exceed 64 KiB. Email settings were not saved."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.prepare(dir);
    std::map<std::string, std::string> before;
    // is_regular_file follows links, so the extra is_symlink check keeps a linked file from being
    // read. Links and folders are recorded with empty content and compared by name only.
    for (const auto& e : fs::directory_iterator(dir.path())) {
      before[e.path().filename()] =
          e.is_regular_file() && !e.is_symlink() ? dir.read(e.path().filename().string()) : "";
    }
    auto st = save(dir.path(), kMail, kOrder);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), c.error);
    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      after[e.path().filename()] =
          e.is_regular_file() && !e.is_symlink() ? dir.read(e.path().filename().string()) : "";
    }
    // Comparing whole maps also catches a leftover temporary file or a newly created .gitignore.
    EXPECT_EQ(after, before) << "nothing may change";
  }
}

TEST(Save, AnExactly64KiBResultIsSaved) {
  TempDir dir;
  const std::string saved = "RESEND_API_KEY=\"re_new_key_123\"\n";
  // Sized so the result is exactly 65536 bytes. saved is 32 bytes, so the comment is "#" plus
  // 65502 c's plus "\n", which is 65504 bytes, and 65504 + 32 = 65536. The 64 KiB limit is
  // therefore inclusive.
  const std::string comment = "#" + std::string(65536 - saved.size() - 2, 'c') + "\n";
  dir.write(".env", comment);
  ASSERT_TRUE(
      save(dir.path(), {{"RESEND_API_KEY", "re_new_key_123"}}, {"RESEND_API_KEY"}).has_value());
  EXPECT_EQ(dir.read(".env").size(), 65536u);
}

// Replacement hook that fails on every call, so the step that puts the new .env in place fails.
Status fail_replace(std::string_view) { return fail("injected"); }

TEST(Save, AFailedReplacementKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  dir.write(".env", "A=1\n");
  dir.write(".gitignore", "/.env.plim-*\n/.env\n");
  // The hook is cleared before any assertion, because a failed ASSERT returns early and would
  // leave it installed for later tests.
  set_replace_hook(fail_replace);
  auto st = save(dir.path(), kMail, kOrder);
  set_replace_hook(nullptr);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "Could not replace .env.");
  EXPECT_EQ(dir.read(".env"), "A=1\n");
  // The temporary file written before the failed replacement must be gone.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".env", ".gitignore"}));
}

TEST(Save, GivesUpAfter100TakenTemporaryNames) {
  TempDir dir;
  dir.write(".env", "A=1\n");
  // Temporary names have the form .env.plim-<pid>-<n>; filling n = 0 to 99 for this process takes
  // every name replace_private tries.
  for (int i = 0; i < 100; ++i) dir.write(fmt::format(".env.plim-{}-{}", ::getpid(), i), "");
  auto root = fsafe::Root::open(dir.path());
  ASSERT_TRUE(root.has_value());
  auto st = replace_private(*root, ".env", "B=2\n", 0600);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "Could not prepare .env.");
  EXPECT_EQ(dir.read(".env"), "A=1\n");
  // One name free again: the next try takes it.
  fs::remove(dir / fmt::format(".env.plim-{}-{}", ::getpid(), 99));
  ASSERT_TRUE(replace_private(*root, ".env", "B=2\n", 0600).has_value());
  EXPECT_EQ(dir.read(".env"), "B=2\n");
}

TEST(Read, MissingFileIsEmpty) {
  TempDir dir;
  auto got = read(dir.path());
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->empty());
}

// Each value comes from the environment when the variable is set, even to an empty string, and
// from .env only when it is unset.
TEST(LocalSettings, EnvironmentWinsEvenWhenEmpty) {
  TempDir dir;
  dir.write(
      ".env",
      "RESEND_API_KEY=re_from_file_1\nPLIM_EMAIL_FROM=file@example.com\nPLIM_EMAIL_NAME=File\n");
  ::unsetenv("RESEND_API_KEY");
  ::setenv("PLIM_EMAIL_FROM", "env@example.com", 1);
  ::setenv("PLIM_EMAIL_NAME", "", 1);
  // The variables are cleared right after the call, before an assertion can return early and leak
  // them into other tests.
  auto got = local_settings(dir.path());
  ::unsetenv("PLIM_EMAIL_FROM");
  ::unsetenv("PLIM_EMAIL_NAME");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->api_key, "re_from_file_1");
  EXPECT_EQ(got->from, "env@example.com");
  EXPECT_EQ(got->name, "");

  // With the variables unset again, a malformed .env makes local_settings fail with the parser's
  // line message instead of being skipped.
  dir.write(".env", "BROKEN LINE\n");
  auto broken = local_settings(dir.path());
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message(), "Check .env line 1: use NAME=value assignments.");
}

}  // namespace
}  // namespace plim::localenv
