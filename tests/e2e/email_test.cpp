// plim email and plim email preview, run as a developer runs them: in a site folder, with
// answers typed on a terminal or piped in, against a local stand-in for the mail provider.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "e2e/run_plim.h"
#include "e2e/terminal.h"
#include "support/resend_standin.h"
#include "support/temp_dir.h"

namespace plim::e2e {
namespace {

namespace fs = std::filesystem;
using plim::testing::ResendStandIn;
using plim::testing::TempDir;
using Domains = ResendStandIn::Domains;

// The key is 18 characters, which matches the 18 asterisks shown in kPrompts.
constexpr const char* kKey = "re_test_0123456789";
// The answers come in prompt order: key, sender name, sender email.
constexpr const char* kAnswers = "re_test_0123456789\nStudio Nord\nhello@example.com\n";
// Piped answers are not echoed, so only the mask is printed, followed by a newline. The two later
// prompts then run together on one line.
const std::string kPrompts = "Resend API key (masked): " + std::string(18, '*') +
                             "\nSender name: Sender email (on a domain verified in Resend): ";
constexpr const char* kConnected =
    "Connected to Resend.\nNo email was sent; delivery has not been tested.\n";
// Each value is saved double-quoted, one line per variable.
constexpr const char* kSavedEnv =
    "RESEND_API_KEY=\"re_test_0123456789\"\nPLIM_EMAIL_NAME=\"Studio "
    "Nord\"\nPLIM_EMAIL_FROM=\"hello@example.com\"\n";

// A minimal site folder inside a temporary folder.
struct Site {
  // tmp is declared before root because root is built from it.
  TempDir tmp;
  std::string root = tmp / "site-folder";
  Site() {
    tmp.write("site-folder/.plim.config.json", R"({"app": {"site_name": "Studio"}})");
    tmp.write("site-folder/site/index.html", "<h1>Home</h1>");
  }
  [[nodiscard]] std::string read(const std::string& rel) const {
    return tmp.read("site-folder/" + rel);
  }
  void write(const std::string& rel, const std::string& text) const {
    tmp.write("site-folder/" + rel, text);
  }
  [[nodiscard]] bool exists(const std::string& rel) const {
    // symlink_status counts a link as existing even when its target is missing.
    return fs::exists(fs::symlink_status(root + "/" + rel));
  }
};

// The environment holds the same settings as run_email, and is used by the terminal tests.
std::vector<std::string> mail_env(const ResendStandIn& provider) {
  return EnvironmentWith({"PLIM_RESEND_API_URL=" + provider.url()},
                         {"RESEND_API_KEY", "PLIM_EMAIL_FROM", "PLIM_EMAIL_NAME"});
}

// This version takes a plain address so that a case can point plim at something other than the
// local provider.
PlimResult run_email(const Site& site, const std::string& api_url, std::string input) {
  PlimRun run = Args({"email"}, site.root);
  run.stdin_text = std::move(input);
  run.env = EnvironmentWith({"PLIM_RESEND_API_URL=" + api_url},
                            {"RESEND_API_KEY", "PLIM_EMAIL_FROM", "PLIM_EMAIL_NAME"});
  return RunPlim(run);
}

PlimResult run_email(const Site& site, const ResendStandIn& provider, std::string input) {
  return run_email(site, provider.url(), std::move(input));
}

// Runs git quietly in dir with a fixed identity, so commits work without a user's own settings.
// The result is the status from std::system, where 0 means success.
int git(const std::string& dir, const std::string& args) {
  return std::system(("git -C '" + dir + "' -c user.name=t -c user.email=t@example.com " + args +
                      " >/dev/null 2>&1")
                         .c_str());
}

// The existing .env content, including its comment, is kept, and the saved settings are appended
// after it. Git is not in use here, yet .gitignore is created with a leading blank line and two
// entries. The saved .env has mode 0600. The check sends exactly one request, a domain list
// limited to one entry, authorised with the key.
TEST(Email, PipedAnswersAreCheckedAndSaved) {
  ResendStandIn provider;
  ASSERT_TRUE(provider.ok());
  Site site;
  site.write(".env", "# my settings\nOTHER=1\n");
  PlimResult r = run_email(site, provider, kAnswers);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  // On a pipe the answers are not echoed, so the check's message follows the last question.
  EXPECT_EQ(r.out, kPrompts + kConnected + ".env updated.\n");
  EXPECT_EQ(r.out.find(kKey), std::string::npos) << "the key is never shown";
  EXPECT_EQ(site.read(".env"), std::string("# my settings\nOTHER=1\n") + kSavedEnv);
  EXPECT_EQ(site.read(".gitignore"), "\n/.env.plim-*\n/.env\n");
  struct stat st {};
  ASSERT_EQ(::stat((site.root + "/.env").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto seen = provider.received();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/domains?limit=1");
  EXPECT_EQ(seen[0].authorization, std::string("Bearer ") + kKey);
}

TEST(Email, ASendingOnlyKeyIsAccepted) {
  ResendStandIn provider;
  ASSERT_TRUE(provider.ok());
  // A key that may only send mail cannot list domains, yet it is still accepted and reported as
  // such.
  provider.answer_domains(Domains::kRestricted);
  Site site;
  PlimResult r = run_email(site, provider, kAnswers);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Connected to Resend with a sending-only key.\n"), std::string::npos);
  EXPECT_EQ(site.read(".env"), kSavedEnv);
}

// Every refusal leaves the folder exactly as it was.
TEST(Email, RefusalsSaveNothing) {
  // Each case says what was printed before the refusal. A whitespace-only name is refused before
  // the email question. A malformed key is found only after all three answers, and its 9
  // characters show as 9 asterisks. Provider answers of 400, 500 and 302 are all refused with
  // their code. Empty input prints the key prompt, then a newline, and fails at once.
  struct Case {
    std::string name;
    Domains answer;
    std::string input;
    std::string err;
    std::string out;  // what was asked before the refusal
  } cases[] = {
      {"rejected key", Domains::kInvalidKey, kAnswers,
       "plim: Resend could not verify the connection (HTTP 400). Check your API key and try again. "
       "Nothing was saved.\n",
       kPrompts},
      {"provider error", Domains::kServerError, kAnswers,
       "plim: Resend could not verify the connection (HTTP 500). Check your API key and try again. "
       "Nothing was saved.\n",
       kPrompts},
      {"provider redirects", Domains::kRedirect, kAnswers,
       "plim: Resend could not verify the connection (HTTP 302). Check your API key and try again. "
       "Nothing was saved.\n",
       kPrompts},
      {"blank sender name", Domains::kOk, "re_test_0123456789\n   \nhello@example.com\n",
       "plim: Please enter a sender name. Nothing was saved.\n",
       "Resend API key (masked): " + std::string(18, '*') + "\nSender name: "},
      {"malformed key", Domains::kOk, "not-a-key\nStudio\nhello@example.com\n",
       "plim: Please enter a valid Resend API key.\n",
       "Resend API key (masked): *********\nSender name: Sender email (on a domain verified in "
       "Resend): "},
      {"named sender address", Domains::kOk,
       "re_test_0123456789\nStudio\nStudio <hello@example.com>\n",
       "plim: Please enter a sender email address from your verified Resend domain.\n", kPrompts},
      {"no answers", Domains::kOk, "", "plim: API key input ended before confirmation\n",
       "Resend API key (masked): \n"},
  };
  // Each case gets a fresh provider and site. .env starts as "OTHER=1\n" and must stay that way,
  // and no .gitignore may appear.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResendStandIn provider;
    ASSERT_TRUE(provider.ok());
    provider.answer_domains(c.answer);
    Site site;
    site.write(".env", "OTHER=1\n");
    PlimResult r = run_email(site, provider, c.input);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(site.read(".env"), "OTHER=1\n");
    EXPECT_FALSE(site.exists(".gitignore"));
  }
}

// Problems with the folder are found before anything is asked.
TEST(Email, FolderProblemsStopBeforeAnyQuestion) {
  struct Case {
    std::string name;
    std::function<void(const Site&)> prepare;
    std::string err;
    // A plain http address to a host that is not loopback is refused before any request.
    std::string api_url;  // empty: the stand-in
  } cases[] = {
      {"not a site", [](const Site& s) { fs::remove(s.root + "/.plim.config.json"); },
       "plim: Run plim email from your site's folder.\n", ""},
      {".env is a link",
       [](const Site& s) {
         s.write("secrets.txt", "RESEND_API_KEY=re_elsewhere_1\n");
         // The link target sits inside the site folder, yet the link itself is still refused.
         fs::create_symlink("secrets.txt", s.root + "/.env");
       },
       "plim: .env must be a regular file, not a link.\n", ""},
      {"malformed .env", [](const Site& s) { s.write(".env", "A=1\nA B=2\n"); },
       "plim: Check .env line 2: use NAME=value assignments.\n", ""},
      {"unclosed quote in .env", [](const Site& s) { s.write(".env", "A='open\n"); },
       "plim: Check the quoted value on .env line 1.\n", ""},
      {"API address that would send the key unencrypted", [](const Site&) {},
       "plim: PLIM_RESEND_API_URL must be an https:// address (http:// only for a loopback host) "
       "with no "
       "user, query or fragment\n",
       "http://mail.example.com"},
      {".env tracked by Git",
       [](const Site& s) {
         s.write(".env", "A=1\n");
         ASSERT_EQ(git(s.root, "init -q -b main"), 0);
         ASSERT_EQ(git(s.root, "add .env"), 0);
         ASSERT_EQ(git(s.root, "commit -q -m env"), 0);
       },
       "plim: .env is tracked by Git. Remove it from Git tracking before running plim email. "
       "Nothing was saved.\n",
       ""},
  };
  // out must be empty and the provider must receive nothing, so each problem is caught before the
  // first prompt.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResendStandIn provider;
    ASSERT_TRUE(provider.ok());
    Site site;
    c.prepare(site);
    PlimResult r = run_email(site, c.api_url.empty() ? provider.url() : c.api_url, kAnswers);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(provider.received().empty());
    EXPECT_FALSE(site.exists(".gitignore"));
  }
}

TEST(Email, InsideAGitRepositoryWithAnUntrackedEnv) {
  ResendStandIn provider;
  ASSERT_TRUE(provider.ok());
  Site site;
  // The site folder is a sub-folder of the repository, as in a monorepo.
  ASSERT_EQ(git(site.tmp.path(), "init -q -b main"), 0);
  site.write(".gitignore", "node_modules/\n");
  site.write(".env", "OTHER=1\n");
  PlimResult r = run_email(site, provider, kAnswers);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The existing .gitignore ends with a newline, so the two entries follow it directly, with no
  // blank line like the one in a new file.
  EXPECT_EQ(site.read(".gitignore"), "node_modules/\n/.env.plim-*\n/.env\n");
  // Git now ignores the file.
  EXPECT_EQ(git(site.root, "check-ignore -q .env"), 0);
}

TEST(Email, OnATerminalTheKeyIsNeverEchoed) {
  ResendStandIn provider;
  ASSERT_TRUE(provider.ok());
  Site site;
  Terminal t({"email"}, site.root, mail_env(provider));
  ASSERT_TRUE(t.wait_for("Resend API key (masked): ")) << t.screen();
  // A typo, erased with backspace, then the key; Enter sends a carriage return here.
  t.type(
      "re_tesX\x7f"
      "t_0123456789\r");
  ASSERT_TRUE(t.wait_for("Sender name: ")) << t.screen();
  t.type("Studio Nord\r");
  ASSERT_TRUE(t.wait_for("Sender email (on a domain verified in Resend): ")) << t.screen();
  t.type("hello@example.com\r");
  EXPECT_EQ(t.wait(), 0) << t.screen();
  EXPECT_EQ(t.screen().find("re_tes"), std::string::npos) << t.screen();
  EXPECT_NE(t.screen().find("*******\b \b************"), std::string::npos) << t.screen();
  EXPECT_NE(t.screen().find("Studio Nord"), std::string::npos) << "plain answers echo as usual";
  EXPECT_NE(t.screen().find(".env updated."), std::string::npos);
  EXPECT_EQ(site.read(".env"), kSavedEnv);
}

// \x03 is the Ctrl-C character. It cancels the run with exit 1 and writes no .env.
TEST(Email, CtrlCOnTheKeyPromptSavesNothing) {
  ResendStandIn provider;
  ASSERT_TRUE(provider.ok());
  Site site;
  Terminal t({"email"}, site.root, mail_env(provider));
  ASSERT_TRUE(t.wait_for("Resend API key (masked): ")) << t.screen();
  t.type("re_te\x03");
  EXPECT_EQ(t.wait(), 1) << t.screen();
  EXPECT_NE(t.screen().find("plim: context canceled"), std::string::npos) << t.screen();
  EXPECT_FALSE(site.exists(".env"));
}

TEST(EmailPreview, PrintsTheStarterEmails) {
  TempDir dir;
  // A starter site has the mailer templates that preview needs.
  PlimResult made = RunPlim(Args({"new", "--starter", "demo", "--skip-git"}, dir.path()));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string root = dir / "demo";

  PlimResult sign_in = RunPlim(Args({"email", "preview", "sign-in"}, root));
  EXPECT_EQ(sign_in.exit_code, 0) << sign_in.err;
  EXPECT_EQ(sign_in.err, "");
  EXPECT_TRUE(sign_in.out.starts_with("<!doctype html>")) << sign_in.out.substr(0, 80);
  EXPECT_NE(sign_in.out.find("Your sign-in code"), std::string::npos);
  // The preview fills in sample values such as this code.
  EXPECT_NE(sign_in.out.find(">482913<"), std::string::npos);
  EXPECT_NE(sign_in.out.find("It expires in 10 minutes and can only be used once."),
            std::string::npos);

  PlimResult contact = RunPlim(Args({"email", "preview", "contact"}, root));
  EXPECT_EQ(contact.exit_code, 0) << contact.err;
  EXPECT_NE(contact.out.find("New contact message"), std::string::npos);
  EXPECT_NE(contact.out.find("Alex Morgan"), std::string::npos);
  // The apostrophe in the sample message is HTML-escaped as &#39;.
  EXPECT_NE(contact.out.find("Hello! I&#39;d like to learn more about your services."),
            std::string::npos);
}

TEST(EmailPreview, FailuresAreOneLine) {
  TempDir dir;
  // Outside a site folder, the failure is a single "plim: " line on standard error.
  PlimResult outside = RunPlim(Args({"email", "preview", "sign-in"}, dir.path()));
  EXPECT_EQ(outside.exit_code, 1);
  EXPECT_EQ(outside.out, "");
  EXPECT_TRUE(outside.err.starts_with("plim: ")) << outside.err;
  EXPECT_EQ(outside.err.find('\n'), outside.err.size() - 1);

  dir.write("s/.plim.config.json", R"({"app": {"site_name": "S"}})");
  dir.write("s/site/index.html", "<h1>S</h1>");
  // A site without mailer templates fails with this exact line.
  PlimResult bare = RunPlim(Args({"email", "preview", "contact"}, dir / "s"));
  EXPECT_EQ(bare.exit_code, 1);
  EXPECT_EQ(bare.err, "plim: missing mailers/contact templates\n");
}

}  // namespace
}  // namespace plim::e2e
