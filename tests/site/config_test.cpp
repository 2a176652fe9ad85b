/*
 * Checks the rules for project files and site settings. The checks cover which relative paths
 * count as part of a site, how the runtime copy of .plim.config.json is written, and the site name
 * made from a folder name. They also cover how admin and contact settings are checked and
 * normalized, and how setting the site name rewrites the config file. Validation here changes the
 * object in place, so the tests inspect the fields after validate.
 */
#include <gtest/gtest.h>

#include "contact/config.h"
#include "site/access.h"
#include "site/config.h"
#include "sitefiles/included.h"
#include "support/temp_dir.h"

namespace plim::site {
namespace {

using plim::testing::TempDir;

// Paths are relative to the project root and use forward slashes. Prefixes match whole segments
// only: plim/data/team.json is included but plim/datax is not, and "sitemap" is not under "site".
// Runtime and skills data, dotfiles, docs, licences and node_modules are left out. Malformed paths
// are refused: a trailing or leading slash, "..", or a backslash.
TEST(Included, Table) {
  struct Case {
    std::string path;
    bool want;
  } cases[] = {
      {".", true},
      {".plim.config.json", true},
      {"plim", true},
      {"plim/snips.json", true},
      {"site", true},
      {"site/index.html", true},
      {"site/css/theme.css", true},
      {"mailers/sign-in.email.html", true},
      {"plim/data/team.json", true},
      {"plim/icons/x.svg", true},
      {"plim/media/abc.jpg", true},
      {"plim/snips/a.json", true},
      {"plim/runtime", false},
      {"plim/runtime/sessions.json", false},
      {"plim/skills/x.md", false},
      {".git", false},
      {".env", false},
      {"site/.draft.html", false},
      {"site/README.md", false},
      {"site/node_modules/x.js", false},
      {"site/LICENSE", false},
      {"AGENTS.md", false},
      {"sitemap", false},
      {"plim/datax", false},
      {"site/", false},
      {"/site", false},
      {"site/../x", false},
      {"site\\x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sitefiles::Included(c.path), c.want) << c.path;
}

TEST(RuntimeConfig, DropsDeploySortsAndReindents) {
  auto out = sitefiles::RuntimeConfig(
      R"({"deploy":{"branches":{}},"app":{"z":1,"a":[1, 2.50, {}],"s":"<b>"},"admin":{"emails":[]}})");
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, R"({
  "admin": {
    "emails": []
  },
  "app": {
    "z": 1,
    "a": [
      1,
      2.50,
      {}
    ],
    "s": "\u003cb\u003e"
  }
}
)");
  // A scalar member right before the closing brace keeps the brace out of its value.
  EXPECT_EQ(*sitefiles::RuntimeConfig(R"({"b":true,"a":0})"), "{\n  \"a\": 0,\n  \"b\": true\n}\n");
  // error() is read without a check, so each of these must fail: a non-object root or truncated
  // text.
  for (const char* bad : {"[]", "null", "{", "5"}) {
    EXPECT_EQ(sitefiles::RuntimeConfig(bad).error().message(),
              ".plim.config.json must be a valid object")
        << bad;
  }
}

// The name comes from the last path segment, ignoring a trailing slash. It is split on "-", ".",
// "_" and spaces, and each word is capitalized with the rest lowercased, so ACME becomes Acme. No
// words at all gives "Website".
TEST(DefaultSiteName, Table) {
  struct Case {
    std::string folder, want;
  } cases[] = {
      {"/home/u/my-site", "My Site"}, {"/home/u/my.cool_site", "My Cool Site"},
      {"/x/ACME corp", "Acme Corp"},  {"/x/-._", "Website"},
      {"/x/site/", "Site"},           {"/", "Website"},
  };
  for (const auto& c : cases) EXPECT_EQ(default_site_name(c.folder), c.want) << c.folder;
}

// 0 days means the default of 30, while -1 and 366 are refused, so the allowed range is 1 to 365
// plus 0. Duplicates are found without regard to case. More than 20 addresses, a display name or
// an over-long address are refused with the messages shown.
TEST(AdminAccess, ValidateTable) {
  struct Case {
    std::vector<std::string> emails;
    int days;
    std::string err;
  } cases[] = {
      {{" Owner@Example.com "}, 0, ""},
      {{}, 366, "admin.session_idle_days must be between 1 and 365"},
      {{}, -1, "admin.session_idle_days must be between 1 and 365"},
      {std::vector<std::string>(21, "a@b.c"), 30, "admin.emails supports at most 20 addresses"},
      {{"a@b.c", "A@B.C"},
       30,
       "admin.emails must contain unique email addresses without display names"},
      {{"Owner <a@b.c>"},
       30,
       "admin.emails must contain unique email addresses without display names"},
      {{std::string(250, 'a') + "@b.cd"},
       30,
       "admin.emails must contain unique email addresses without display names"},
  };
  for (auto& c : cases) {
    // validate trims and lowercases the emails and fills in the default day count on the object
    // itself, as the checks after the loop show.
    AdminAccess a{c.emails, c.days};
    auto st = a.validate();
    EXPECT_EQ(st ? "" : st.error().message(), c.err);
  }
  AdminAccess ok{{" Owner@Example.com "}, 0};
  ASSERT_TRUE(ok.validate());
  EXPECT_EQ(ok.emails[0], "owner@example.com");
  EXPECT_EQ(ok.session_idle_days, 30);
}

// Both fields may be empty. A success path must start with a single "/" and must not have "..", a
// query or a backslash. The recipient must be one bare address, and surrounding spaces are trimmed
// away.
TEST(ContactConfig, ValidateTable) {
  struct Case {
    std::string to, path, err;
  } cases[] = {
      {"", "", ""},
      {" me@example.com ", "/thank-you", ""},
      {"", "//evil.com", "contact.success_path must be a local absolute path"},
      {"", "/a/../b", "contact.success_path must be a local absolute path"},
      {"", "/x?y=1", "contact.success_path must be a local absolute path"},
      {"", "thanks", "contact.success_path must be a local absolute path"},
      {"", "/a\\b", "contact.success_path must be a local absolute path"},
      {"Me <me@example.com>", "", "contact.to must be one email address without a display name"},
      {"a@b.c, d@e.f", "", "contact.to must be one email address without a display name"},
  };
  for (auto& c : cases) {
    contact::Config cfg{c.to, c.path};
    auto st = cfg.validate();
    EXPECT_EQ(st ? "" : st.error().message(), c.err) << c.to << c.path;
  }
  contact::Config trimmed{" me@example.com ", ""};
  ASSERT_TRUE(trimmed.validate());
  EXPECT_EQ(trimmed.to, "me@example.com");
}

TEST(SetSiteName, WritesSortedAndKeepsOtherValues) {
  TempDir d;
  d.write(".plim.config.json",
          "{\"dev\": {\"email_preview\": false}, \"app\": {\"phone\": 5.50, \"tag\": \"<x>\"}}");
  ASSERT_TRUE(set_site_name(d.path(), "  Acme  "));
  EXPECT_EQ(d.read(".plim.config.json"), R"({
  "app": {
    "phone": 5.50,
    "site_name": "Acme",
    "tag": "\u003cx\u003e"
  },
  "dev": {
    "email_preview": false
  }
}
)");
}

// Each failure must leave the file byte for byte as it was. An existing blank site_name is refused
// even though it would be replaced, and app.current_admin is reserved.
TEST(SetSiteName, Errors) {
  struct Case {
    std::string config, name, err;
  } cases[] = {
      {"{\"app\":{}}", "   ", "Please enter a site name."},
      {"{\"app\":", "X", "Please fix the JSON in .plim.config.json before setting the site name."},
      {"[]", "X", "Please fix the JSON in .plim.config.json before setting the site name."},
      {"{}", "X", ".plim.config.json: app must be a JSON object"},
      {"{\"app\":[]}", "X", ".plim.config.json: app must be a JSON object"},
      {"{\"app\":{\"site_name\":\" \"}}", "X",
       ".plim.config.json: app.site_name must be a nonempty string"},
      {"{\"app\":{\"current_admin\":1}}", "X",
       "app.current_admin is reserved for the authenticated request"},
  };
  for (const auto& c : cases) {
    TempDir d;
    d.write(".plim.config.json", c.config);
    auto st = set_site_name(d.path(), c.name);
    ASSERT_FALSE(st) << c.config;
    EXPECT_EQ(st.error().message(), c.err) << c.config;
    EXPECT_EQ(d.read(".plim.config.json"), c.config);
  }
}

}  // namespace
}  // namespace plim::site
