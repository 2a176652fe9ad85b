// plim admin and the owner question of the first plim dev run, as a developer runs them: in a
// site folder, with the address as an argument, piped in or typed on a terminal.
#include <gtest/gtest.h>

#include "e2e/run_plim.h"
#include "e2e/terminal.h"
#include "support/resend_standin.h"
#include "support/temp_dir.h"

namespace plim::e2e {
namespace {

using plim::testing::ResendStandIn;
using plim::testing::TempDir;

// Closing lines printed on standard output after every successful admin run, whether the owner was
// new or already listed; expected outputs append it, so it opens with the blank line that
// separates it from the message above.
constexpr const char* kSignIn =
    "\nSign in at /admin. Local access updates automatically.\n"
    "For the live site, commit and run plim deploy.\n";
// Names of the three mail settings, passed to EnvironmentWith by every run in this file that
// supplies no mail settings of its own.
const std::vector<std::string> kMailVariables = {"RESEND_API_KEY", "PLIM_EMAIL_FROM",
                                                 "PLIM_EMAIL_NAME"};

// A site folder with the given configuration.
struct Site {
  // Declared before root because members are initialized in declaration order and root's
  // initializer reads tmp's path.
  TempDir tmp;
  std::string root = tmp / "site-folder";
  // Writes the configuration text as given, without parsing it, so a case can start from broken
  // JSON; the page under site/ gives the folder a site to load.
  explicit Site(const std::string& config) {
    tmp.write("site-folder/.plim.config.json", config);
    tmp.write("site-folder/site/index.html", "<h1>Home</h1>");
  }
  // Reading the file back and comparing it with the text written at construction shows whether a
  // run touched it at all, down to spacing.
  [[nodiscard]] std::string config() const { return tmp.read("site-folder/.plim.config.json"); }
};

// Runs plim with the site folder as its working directory; a nullopt input gives the run no
// standard input text, which the no-input case expects to end in a refusal after the prompt.
PlimResult run_admin(const Site& site, std::vector<std::string> args,
                     std::optional<std::string> input, std::vector<std::string> env = {}) {
  PlimRun run = Args(std::move(args), site.root);
  run.stdin_text = std::move(input);
  run.env = EnvironmentWith(env, kMailVariables);
  return RunPlim(run);
}

// In all three ways of giving it, the address is trimmed and lowercased, and the rewritten file
// puts keys in name order (admin before app) with two-space indentation and a final newline,
// whatever layout it was read from.
TEST(Admin, AddsAnOwnerFromTheArgumentOrTheQuestion) {
  const std::string config = R"({"app": {}, "admin": {"emails": [], "session_idle_days": 30}})";
  const std::string added =
      "{\n  \"admin\": {\n    \"emails\": [\n      \"ann@example.com\"\n    ],\n"
      "    \"session_idle_days\": 30\n  },\n  \"app\": {}\n}\n";
  // In the piped case only the first line is taken, with its CR LF removed and the following rest
  // ignored; an answer with no line break at all is accepted too, and the prompt is followed by a
  // newline before the result.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::optional<std::string> input;
    std::string out;
  } cases[] = {
      {"argument",
       {"admin", " Ann@Example.com"},
       std::nullopt,
       "\nAdded ann@example.com to .plim.config.json.\n" + std::string(kSignIn)},
      {"piped answer",
       {"admin"},
       "Ann@EXAMPLE.com\r\nrest\n",
       "Site owner email address: \nAdded ann@example.com to .plim.config.json.\n" +
           std::string(kSignIn)},
      {"answer without a line break",
       {"admin"},
       "ann@example.com",
       "Site owner email address: \nAdded ann@example.com to .plim.config.json.\n" +
           std::string(kSignIn)},
  };
  // Each case gets a fresh folder, so the expected file can be compared whole.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site(config);
    PlimResult r = run_admin(site, c.args, c.input);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(site.config(), added);
  }
}

TEST(Admin, AnExistingOwnerChangesNothing) {
  const std::string config = R"({"app":{},"admin":{"emails":["ann@example.com"]}})";
  Site site(config);
  PlimResult r = run_admin(site, {"admin", "ANN@example.com"}, std::nullopt);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "\nann@example.com already has owner access in this site's configuration. Nothing "
            "changed.\n" +
                std::string(kSignIn));
  EXPECT_EQ(site.config(), config);
}

// Each failure exits with 1, writes one line beginning plim: to standard error and leaves the
// configuration text unchanged; standard output holds only the prompt, when one was shown.
TEST(Admin, FailuresAreOneLineAndChangeNothing) {
  const std::string config = R"({"app": {}})";
  // The last case already lists twenty owners, so adding a twenty-first is refused.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::optional<std::string> input;
    std::string config;
    std::string out, err;
  } cases[] = {
      {"display name",
       {"admin", "Ann <ann@example.com>"},
       std::nullopt,
       config,
       "",
       "plim: Please enter a valid email address, without a display name.\n"},
      {"no input",
       {"admin"},
       std::nullopt,
       config,
       "Site owner email address: ",
       "plim: Please run this command in a terminal so you can answer the setup questions.\n"},
      {"blank answer",
       {"admin"},
       "  \n",
       config,
       "Site owner email address: ",
       "plim: Please enter a valid email address, without a display name.\n"},
      {"broken configuration",
       {"admin", "ann@example.com"},
       std::nullopt,
       "{",
       "",
       "plim: Please fix the JSON in .plim.config.json before adding an admin.\n"},
      {"21st owner",
       {"admin", "ann@example.com"},
       std::nullopt,
       R"({"app": {}, "admin": {"emails": ["a@x.io", "b@x.io", "c@x.io", "d@x.io", "e@x.io",)"
       R"( "f@x.io", "g@x.io", "h@x.io", "i@x.io", "j@x.io", "k@x.io", "l@x.io", "m@x.io",)"
       R"( "n@x.io", "o@x.io", "p@x.io", "q@x.io", "r@x.io", "s@x.io", "t@x.io"]}})",
       "",
       "plim: A site can have up to 20 admins. Nothing was changed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site(c.config);
    PlimResult r = run_admin(site, c.args, c.input);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(site.config(), c.config);
  }

  // A folder with no configuration file fails with its own message, pointing the user to the site
  // folder.
  TempDir outside;
  PlimResult r = RunPlim(Args({"admin", "ann@example.com"}, outside.path()));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "plim: Could not read .plim.config.json. Run this command from your site's folder.\n");
}

// With the email preview off and no usable mail settings, the email setup follows; its
// answers come from the same input, after the address.
TEST(Admin, SetsUpEmailWhenMailCannotBeDelivered) {
  // The provider's address goes into PLIM_RESEND_API_URL so the key check made during setup is
  // sent to this object.
  ResendStandIn provider;
  ASSERT_TRUE(provider.ok());
  Site site(R"({"app": {}, "dev": {"email_preview": false}})");
  // One input feeds both steps, one line each: the owner address first, then the API key, sender
  // name and sender email in the order their prompts appear.
  PlimResult r = run_admin(site, {"admin"},
                           "ann@example.com\nre_test_0123456789\nStudio Nord\nhello@example.com\n",
                           {"PLIM_RESEND_API_URL=" + provider.url()});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  // The key is echoed as one asterisk per character: re_test_0123456789 has 18 characters, hence
  // 18 asterisks; the two sender prompts run together on one line in the output.
  EXPECT_EQ(r.out,
            "Site owner email address: \nAdded ann@example.com to .plim.config.json.\n"
            "\nEmail needs setting up.\n"
            "Resend API key (masked): " +
                std::string(18, '*') +
                "\nSender name: Sender email (on a domain verified in Resend): "
                "Connected to Resend.\nNo email was sent; delivery has not been tested.\n"
                ".env updated.\n" +
                kSignIn);
  // The .env file gets quoted values in the order key, name, sender address, which differs from
  // the order of kMailVariables.
  EXPECT_EQ(site.tmp.read("site-folder/.env"),
            "RESEND_API_KEY=\"re_test_0123456789\"\nPLIM_EMAIL_NAME=\"Studio "
            "Nord\"\nPLIM_EMAIL_FROM=\"hello@example.com\"\n");

  // A failed setup is the command's failure; the owner stays added.
  Site refused(R"({"app": {}, "dev": {"email_preview": false}})");
  // The bad key stops the setup with exit code 1, yet the owner written before the setup stays in
  // the configuration.
  r = run_admin(refused, {"admin", "ann@example.com"}, "not-a-key\nS\nhello@example.com\n",
                {"PLIM_RESEND_API_URL=" + provider.url()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "plim: Please enter a valid Resend API key.\n");
  EXPECT_NE(refused.config().find("ann@example.com"), std::string::npos);
}

TEST(Admin, NoEmailSetupWithThePreviewOnOrValidSettings) {
  struct Case {
    std::string name;
    std::string config;
    std::vector<std::string> env;
  } cases[] = {
      {"preview on by default", R"({"app": {}})", {}},
      {"settings in the environment",
       R"({"app": {}, "dev": {"email_preview": false}})",
       {"RESEND_API_KEY=re_test_0123456789", "PLIM_EMAIL_FROM=hello@example.com",
        "PLIM_EMAIL_NAME=Studio"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site(c.config);
    PlimRun run = Args({"admin", "ann@example.com"}, site.root);
    // The three mail names go to EnvironmentWith only in the case that supplies no settings of its
    // own.
    run.env = EnvironmentWith(c.env, c.env.empty() ? kMailVariables : std::vector<std::string>{});
    PlimResult r = RunPlim(run);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "\nAdded ann@example.com to .plim.config.json.\n" + std::string(kSignIn));
  }
}

// The first interactive plim dev asks for an owner after the site name.
TEST(DevOwnerQuestion, AddsTheOwnerOnlyForAnAnswer) {
  // Each session accepts the offered site name with Enter, answers the owner prompt, then sends
  // Ctrl-C once the server is ready and expects exit code 0.
  struct Case {
    std::string name;
    std::string answer;
    bool added;
  } cases[] = {
      {"address", "Ann@Example.com", true},
      {"empty answer", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Site site(R"({"app": {}, "admin": {"emails": []}})");
    Terminal t({"dev", "-port", "0"}, site.root, EnvironmentWith({}, kMailVariables));
    ASSERT_TRUE(t.wait_for("Site name [Site Folder]: ")) << t.screen();
    t.type("\r");
    ASSERT_TRUE(t.wait_for("Admin email (optional): ")) << t.screen();
    t.type(c.answer + "\r");
    ASSERT_TRUE(t.wait_for("Press Ctrl-C to stop.")) << t.screen();
    t.type("\x03");
    EXPECT_EQ(t.wait(), 0) << t.screen();
    const std::string& screen = t.screen();
    // The site name save prints the message once; a second occurrence, searched from one past the
    // first, marks the saved owner, so it must appear only when an address was given.
    size_t first = screen.find("Config file updated.");
    ASSERT_NE(first, std::string::npos) << screen;
    EXPECT_EQ(screen.find("Config file updated.", first + 1) != std::string::npos, c.added)
        << screen;
    EXPECT_EQ(site.config().find("ann@example.com") != std::string::npos, c.added) << site.config();
    // The default shown in the prompt is what gets saved when Enter accepts it.
    EXPECT_NE(site.config().find("\"site_name\": \"Site Folder\""), std::string::npos);
  }
}

// With an owner already listed the question is not asked.
TEST(DevOwnerQuestion, NotAskedWhenTheSiteHasOwners) {
  // With a site name and an owner already set, dev reaches its ready line without either question;
  // the test checks only that the owner prompt never appears and that Ctrl-C ends it with 0.
  Site site(R"({"app": {"site_name": "Nord"}, "admin": {"emails": ["ann@example.com"]}})");
  Terminal t({"dev", "-port", "0"}, site.root, EnvironmentWith({}, kMailVariables));
  ASSERT_TRUE(t.wait_for("Press Ctrl-C to stop.")) << t.screen();
  t.type("\x03");
  EXPECT_EQ(t.wait(), 0) << t.screen();
  EXPECT_EQ(t.screen().find("Admin email"), std::string::npos) << t.screen();
}

}  // namespace
}  // namespace plim::e2e
