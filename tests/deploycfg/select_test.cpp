/*
 * Tests select_deployment, which picks a branch's destination by asking questions on standard
 * input and saves answers into .plim.config.json. Each test creates a real git repository in a
 * temporary folder, with the site in the subfolder "my site", and feeds canned answers through a
 * pipe. The fixture's select fills in the folder, the input descriptor and the command runner, and
 * the prompts are captured in out. repo_on must run before select, which reads site. Tests compare
 * the returned settings, the exact prompt text and what ended up saved.
 */
#include <unistd.h>

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "deploycfg/config_file.h"
#include "deploycfg/select.h"
#include "remote/git.h"
#include "support/temp_dir.h"

namespace plim::deploycfg {
namespace {

using plim::testing::TempDir;

// Standard input for the questions: the answers, then end of input.
class Answers {
 public:
  // Writing all answers and closing the write end means the reader sees end of input right after
  // the last answer.
  explicit Answers(const std::string& text) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    fd_ = fds[0];
  }
  // The descriptor is usable only while this object lives, so select keeps it alive across
  // select_deployment.
  ~Answers() { ::close(fd_); }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// A saved main destination that serves as the source of defaults for new branches and as the saved
// destination of main itself.
const char* kMainSaved = R"({"app": {}, "deploy": {"branches": {"main": {
  "target": "deploy@example.com", "domain": "example.com", "name": "my-site-main",
  "https": true, "email": "a@example.com", "agree_tos": true, "www_redirect": true}}}})";

class SelectTest : public ::testing::Test {
 protected:
  // The repository sits one level above the site folder, so the branch comes from the enclosing
  // repository and the proposed name from the folder "my site".
  void repo_on(const std::string& branch, const std::string& config) {
    site = repo / "my site";
    repo.write("my site/.plim.config.json", config);
    git_ok({"init", "-q", "-b", branch});
  }
  // ASSERT_TRUE in a void helper returns only from the helper, not from the test.
  void git_ok(const std::vector<std::string>& args) {
    auto out = remote::git(remote::execute, Context::background(), repo.path(), args);
    ASSERT_TRUE(out) << out.error().message();
  }
  // req comes by value, so a test's options stay while folder, input and runner are overwritten.
  Result<DeploySettings> select(const std::string& answers, SelectRequest req = {}) {
    Answers in(answers);
    req.folder = site;
    req.in = in.fd();
    req.run = remote::execute;
    return select_deployment(Context::background(), req, out);
  }

  TempDir repo;
  std::string site;
  // Prompts pile up across several select calls within one test.
  std::ostringstream out;
};

TEST_F(SelectTest, FirstUseProposesFromFolderBranchAndMain) {
  repo_on("feature/New_UI", kMainSaved);
  // Five empty lines accept the defaults for server, domain, redirect, HTTPS and email; no
  // question asks for the site name.
  auto s = select("\n\n\n\n\n");  // every default
  ASSERT_TRUE(s) << s.error().message() << "\n" << out.str();
  EXPECT_EQ(s->branch, "feature/New_UI");
  // "my site" and "feature/New_UI" become hyphen-joined with case kept, while the domain is
  // lowercased and put before main's domain; target, HTTPS and email come from main, but the
  // redirect default is no.
  EXPECT_EQ(s->name, "my-site-feature-New_UI");
  EXPECT_EQ(s->domain, "feature-new-ui.example.com");
  EXPECT_EQ(s->target, "deploy@example.com");
  EXPECT_FALSE(s->www_redirect);
  EXPECT_TRUE(s->https);
  EXPECT_TRUE(s->agree_tos);
  EXPECT_EQ(s->email, "a@example.com");
  EXPECT_EQ(out.str(),
            "\nCurrent branch: feature/New_UI\n\n"
            "Server hostname or IP [deploy@example.com]: "
            "Site domain name for feature/New_UI branch [feature-new-ui.example.com]: "
            "Redirect WWW to feature-new-ui.example.com? (y/n) [n]: "
            "Let's Encrypt terms: https://letsencrypt.org/repository/\n"
            "Enable HTTPS and accept Let's Encrypt terms? (y/n) [y]: "
            "Certificate contact email [a@example.com]: "
            "Saved .plim.config.json.\n");
  auto saved = read_deployment_config(site);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at("feature/New_UI").name, "my-site-feature-New_UI");
  // Saving the new branch leaves main's entry in place.
  EXPECT_EQ(saved->at("main").domain, "example.com");
}

TEST_F(SelectTest, IpDestinationTurnsHttpsAndRedirectOff) {
  repo_on("main", R"({"app": {}})");
  // The lines are the server, the SSH user that becomes the ops@ prefix, and the domain.
  auto s = select("203.0.113.7\nops\n203.0.113.7\n");
  ASSERT_TRUE(s) << s.error().message() << "\n" << out.str();
  EXPECT_EQ(s->target, "ops@203.0.113.7");
  EXPECT_EQ(s->name, "my-site-main");
  EXPECT_FALSE(s->https);
  EXPECT_FALSE(s->www_redirect);
  EXPECT_NE(out.str().find("IP destinations use HTTP without a WWW redirect.\n"),
            std::string::npos);
}

TEST_F(SelectTest, YesNoRepeatsUntilAnswered) {
  repo_on("main", R"({"app": {}})");
  // "maybe" is refused and asked again; "NO" and "Yes" show that answers ignore case.
  auto s = select("root@host\nexample.org\nmaybe\nNO\nYes\nme@example.org\n");
  ASSERT_TRUE(s) << s.error().message() << "\n" << out.str();
  EXPECT_FALSE(s->www_redirect);
  EXPECT_TRUE(s->https);
  EXPECT_EQ(s->email, "me@example.org");
  EXPECT_NE(out.str().find("Enter y or n.\n"), std::string::npos);
}

TEST_F(SelectTest, InvalidAnswersSaveNothing) {
  repo_on("main", R"({"app": {}})");
  // The answers pass the questions but fail validation, so the file keeps its original text.
  auto s = select("root@host\nwww.example.org\ny\nn\n");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "WWW redirect requires one primary domain without the www prefix");
  EXPECT_EQ(repo.read("my site/.plim.config.json"), R"({"app": {}})");
}

// Giving an option for a branch with a saved destination fails before any prompt; without options
// the saved entry is used with no questions.
TEST_F(SelectTest, SavedDestinationRules) {
  repo_on("main", kMainSaved);
  SelectRequest with_option;
  with_option.given = {"domain"};
  with_option.values.domain = "other.example.com";
  auto s = select("", with_option);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(),
            "branch main has a saved destination; use -configure to confirm and save changes");
  EXPECT_EQ(out.str(), "");  // before any question

  auto saved = select("");
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->branch, "main");
  EXPECT_EQ(saved->domain, "example.com");
}

// The saved entry has no https key, so HTTPS is off and HTTPS mode refuses it.
TEST_F(SelectTest, HttpsModeNeedsHttps) {
  repo_on(
      "main",
      R"({"deploy": {"branches": {"main": {"target": "root@h", "domain": "203.0.113.5", "name": "s"}}}})");
  SelectRequest req;
  req.https_mode = true;
  auto s = select("", req);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "HTTPS is disabled for branch main; use plim https -configure");
}

// A saved target without a user asks for one, default root, and saves it prefixed to the host.
TEST_F(SelectTest, SavedTargetWithoutUserAsksAndSaves) {
  repo_on(
      "main",
      R"({"deploy": {"branches": {"main": {"target": "h.example.com", "domain": "203.0.113.5", "name": "s"}}}})");
  auto s = select("deploy\n");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->target, "deploy@h.example.com");
  EXPECT_EQ(out.str(),
            "\nWhich SSH account should connect to h.example.com?\n"
            "SSH username [root]: "
            "\nSaved your SSH username in .plim.config.json.\n"
            "PlimCMS will offer to commit this change before deploying.\n");
  auto saved = read_deployment_config(site);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at("main").target, "deploy@h.example.com");
}

// Runs of characters that are not allowed collapse to one hyphen; names keep case, while domains
// are lowercased and dots and underscores also become hyphens.
TEST(ProposalTest, Table) {
  EXPECT_EQ(proposed_name("my site", "feature/New_UI"), "my-site-feature-New_UI");
  EXPECT_EQ(proposed_name("a..b", "x//y"), "a-b-x-y");
  EXPECT_EQ(proposed_domain("feature/New_UI", "example.com"), "feature-new-ui.example.com");
  EXPECT_EQ(proposed_domain("release_1.2", "example.com"), "release-1-2.example.com");
}

}  // namespace
}  // namespace plim::deploycfg
