// Adding an owner to .plim.config.json: what is written, and that every refusal leaves the
// file byte for byte as it was.
#include "owner/add_admin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/temp_dir.h"

namespace plim::owner {
namespace {

using plim::testing::TempDir;

// The configuration file add_admin reads and rewrites inside the directory it is given.
constexpr const char* kFile = ".plim.config.json";

// A config whose admin.emails holds `n` owners o0@example.com, o1@example.com, ...
std::string with_owners(int n) {
  std::string list;
  // For n = 2 this gives two quoted addresses joined by one comma; n = 0 gives an empty array.
  for (int i = 0; i < n; ++i) list += (i ? ",\"o" : "\"o") + std::to_string(i) + "@example.com\"";
  return R"({"app": {}, "admin": {"emails": [)" + list + "]}}";
}

TEST(AddAdmin, RefusalsChangeNothing) {
  const std::string ok = R"({"app": {}})";
  // Cases cover the address (display name, brackets, no at sign, blanks, 255 characters), then the
  // file (missing, unparsable or not an object), then app, then admin. Duplicates count regardless
  // of case; a stored list of 21 is a list error, while a full list of 20 refuses the new address.
  struct Case {
    std::string name;
    std::optional<std::string> config;  // none: no configuration file
    std::string email;
    std::string err;
  } cases[] = {
      {"display name", ok, "Bob <bob@example.com>",
       "Please enter a valid email address, without a display name."},
      {"angle brackets", ok, "<bob@example.com>",
       "Please enter a valid email address, without a display name."},
      {"not an address", ok, "bob", "Please enter a valid email address, without a display name."},
      {"blank", ok, "  ", "Please enter a valid email address, without a display name."},
      {"too long", ok, std::string(250, 'a') + "@x.io",
       "Please enter a valid email address, without a display name."},
      {"no configuration", std::nullopt, "bob@example.com",
       "Could not read .plim.config.json. Run this command from your site's folder."},
      {"broken JSON", R"({"app": {},})", "bob@example.com",
       "Please fix the JSON in .plim.config.json before adding an admin."},
      {"null", "null", "bob@example.com",
       "Please fix the JSON in .plim.config.json before adding an admin."},
      {"a list", "[]", "bob@example.com",
       "Please fix the JSON in .plim.config.json before adding an admin."},
      {"no app", R"({"admin": {}})", "bob@example.com",
       ".plim.config.json: app must be a JSON object"},
      {"app not an object", R"({"app": "x"})", "bob@example.com",
       ".plim.config.json: app must be a JSON object"},
      {"blank site name", R"({"app": {"site_name": " "}})", "bob@example.com",
       ".plim.config.json: app.site_name must be a nonempty string"},
      {"reserved app key", R"({"app": {"current_admin": {}}})", "bob@example.com",
       "app.current_admin is reserved for the authenticated request"},
      {"admin not an object", R"({"app": {}, "admin": ["bob@example.com"]})", "bob@example.com",
       "The admin setting must be a JSON object. Nothing was changed."},
      {"emails not a list", R"({"app": {}, "admin": {"emails": "a@example.com"}})",
       "bob@example.com", "admin.emails must be an array of email addresses. Nothing was changed."},
      {"emails not strings", R"({"app": {}, "admin": {"emails": [1]}})", "bob@example.com",
       "admin.emails must be an array of email addresses. Nothing was changed."},
      {"a listed entry with a display name",
       R"({"app": {}, "admin": {"emails": ["Ann <ann@example.com>"]}})", "bob@example.com",
       "Please fix admin.emails before adding an admin: admin.emails must contain unique email "
       "addresses without display names"},
      {"duplicates listed",
       R"({"app": {}, "admin": {"emails": ["a@example.com", "A@example.com"]}})", "bob@example.com",
       "Please fix admin.emails before adding an admin: admin.emails must contain unique email "
       "addresses without display names"},
      {"21 listed", with_owners(21), "bob@example.com",
       "Please fix admin.emails before adding an admin: admin.emails supports at most 20 "
       "addresses"},
      {"21st owner", with_owners(20), "bob@example.com",
       "A site can have up to 20 admins. Nothing was changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The no-configuration case writes no file, so there is nothing to compare afterwards.
    if (c.config) dir.write(kFile, *c.config);
    auto r = add_admin(dir.path(), c.email);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.err);
    if (c.config) {
      // Each refusal leaves the bytes exactly as they were, including broken JSON.
      EXPECT_EQ(dir.read(kFile), *c.config);
    }
  }
}

TEST(AddAdmin, AnAddressAlreadyListedInAnyCaseLeavesTheFileAsItWas) {
  // Not in the canonical form on purpose: nothing is rewritten, not even the layout.
  const std::string config = R"({"app":{},"admin":{"emails":[" Bob@Example.com "]},"z":1.50})";
  // Matching ignores case and surrounding whitespace on both sides: the stored entry is padded and
  // capitalised, and the inputs vary in case and padding.
  for (const char* email : {"bob@example.com", "BOB@EXAMPLE.COM", "  bob@example.com\t"}) {
    SCOPED_TRACE(email);
    TempDir dir;
    dir.write(kFile, config);
    auto r = add_admin(dir.path(), email);
    ASSERT_TRUE(r) << r.error().message();
    // The returned address is trimmed and lower-cased even when nothing is added.
    EXPECT_EQ(r->email, "bob@example.com");
    EXPECT_FALSE(r->added);
    // The compact layout and the 1.50 survive, which shows no rewrite took place.
    EXPECT_EQ(dir.read(kFile), config);
  }
}

TEST(AddAdmin, WritesTheNormalisedListAndKeepsEveryOtherValue) {
  // Output is JSON indented by two spaces with a trailing newline. The top level and admin keys
  // are sorted, admin.emails is created when admin is missing or null, and every listed address is
  // stored trimmed and lower-cased.
  struct Case {
    std::string name;
    std::string config;
    std::string email;
    std::string want;        // the whole file afterwards; empty: not compared
    std::string want_email;  // as returned
  } cases[] = {
      {"new site", R"({"app": {}, "admin": {"emails": [], "session_idle_days": 30}})",
       " New@Example.COM ",
       "{\n"
       "  \"admin\": {\n"
       "    \"emails\": [\n"
       "      \"new@example.com\"\n"
       "    ],\n"
       "    \"session_idle_days\": 30\n"
       "  },\n"
       "  \"app\": {}\n"
       "}\n",
       "new@example.com"},
      {"no admin object", R"({"app": {"site_name": "Nord"}})", "a@example.com",
       "{\n"
       "  \"admin\": {\n"
       "    \"emails\": [\n"
       "      \"a@example.com\"\n"
       "    ]\n"
       "  },\n"
       "  \"app\": {\n"
       "    \"site_name\": \"Nord\"\n"
       "  }\n"
       "}\n",
       "a@example.com"},
      {"null admin and emails", R"({"app": {}, "admin": null})", "a@example.com",
       "{\n"
       "  \"admin\": {\n"
       "    \"emails\": [\n"
       "      \"a@example.com\"\n"
       "    ]\n"
       "  },\n"
       "  \"app\": {}\n"
       "}\n",
       "a@example.com"},
      // Existing entries are stored normalised; the idle days are not this command's
      // concern and stay as written. The top level and the admin object are sorted; other
      // values keep their text and member order, re-indented, with markup characters in
      // strings escaped.
      {"existing values",
       R"({"z": [1.50, true], "app": {"tagline": "<b>&</b>", "site_name": "A"},)"
       R"( "admin": {"session_idle_days": 400, "emails": [" Ann@Example.com"], "x": "\u003c"},)"
       R"( "deploy": {"branches": {}}})",
       "bob@example.com",
       "{\n"
       "  \"admin\": {\n"
       "    \"emails\": [\n"
       "      \"ann@example.com\",\n"
       "      \"bob@example.com\"\n"
       "    ],\n"
       "    \"session_idle_days\": 400,\n"
       "    \"x\": \"\\u003c\"\n"
       "  },\n"
       "  \"app\": {\n"
       "    \"tagline\": \"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\",\n"
       "    \"site_name\": \"A\"\n"
       "  },\n"
       "  \"deploy\": {\n"
       "    \"branches\": {}\n"
       "  },\n"
       "  \"z\": [\n"
       "    1.50,\n"
       "    true\n"
       "  ]\n"
       "}\n",
       "bob@example.com"},
      {"twentieth owner", with_owners(19), "Bob@example.com", "", "bob@example.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write(kFile, c.config);
    auto r = add_admin(dir.path(), c.email);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->added);
    EXPECT_EQ(r->email, c.want_email);
    // An empty want skips the file comparison, as in the twentieth-owner case, where 19 stored
    // plus one reaches the limit of 20 and is accepted.
    if (!c.want.empty()) {
      EXPECT_EQ(dir.read(kFile), c.want);
    }
  }
}

TEST(AddAdmin, AFileChangedAfterReadingIsNotOverwritten) {
  TempDir dir;
  dir.write(kFile, R"({"app": {}})");
  const std::string theirs = R"({"app": {"site_name": "Theirs"}})";
  // The third argument runs after the file is read and before it is written; changing the file
  // there makes add_admin refuse and keep the other content.
  auto r = add_admin(dir.path(), "bob@example.com", [&] { dir.write(kFile, theirs); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Configuration changed while adding the admin. Please try again.");
  EXPECT_EQ(dir.read(kFile), theirs);

  // The same when the file disappears in between.
  dir.write(kFile, R"({"app": {}})");
  // A file removed in between also counts as a change, and it is not recreated.
  r = add_admin(dir.path(), "bob@example.com", [&] { std::filesystem::remove(dir / kFile); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Configuration changed while adding the admin. Please try again.");
  EXPECT_FALSE(std::filesystem::exists(dir / kFile));
}

TEST(AddAdmin, TheConfigurationMustBeARegularFile) {
  TempDir dir;
  dir.write("real.json", R"({"app": {}})");
  // A symlink at the configuration path is refused with the same read error, and its target is
  // left as it was.
  std::filesystem::create_symlink("real.json", dir / kFile);
  auto r = add_admin(dir.path(), "bob@example.com");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "Could not read .plim.config.json. Run this command from your site's folder.");
  EXPECT_EQ(dir.read("real.json"), R"({"app": {}})");
}

}  // namespace
}  // namespace plim::owner
