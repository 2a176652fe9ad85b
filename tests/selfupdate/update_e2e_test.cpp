// `plim update` as a user runs it: the built plim copied into an installation folder of its
// own, updated from the release site stand-in to a newer release, or refusing a bad one with
// one failure line and the installation left exactly as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "e2e/run_plim.h"
#include "proc/run.h"
#include "release_site.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace plim::e2e {
namespace {

using plim::testing::ReleaseSite;
using plim::testing::TempDir;

std::string fake_release() {
  return plim::testing::read_file(PLIM_FAKE_RELEASE_DIR "/fake-release");
}

// Sorted so that listings compare equal whatever order the directory is iterated in.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Chosen at compile time: x86_64 builds use the amd64 asset, and all others use the arm64 one.
std::string asset_name() {
#if defined(__x86_64__)
  return "plim-linux-amd64";
#else
  return "plim-linux-arm64";
#endif
}

class UpdateE2e : public ::testing::Test {
 protected:
  // The installed plim is the built one without its debugging sections: the checked build
  // with them is larger than the 128 MiB an installed executable may have.
  static void SetUpTestSuite() {
    // The site and the stripped copy are made once for the whole suite. If strip fails, original_
    // stays null and every test then fails in SetUp.
    site_ = new ReleaseSite();
    stripped_ = new TempDir();
    proc::Command strip;
    strip.program = proc::find_on_path("strip");
    strip.args = {"--strip-debug", "-o", *stripped_ / "plim", PLIM_BINARY};
    auto r = proc::run(Context::background(), strip);
    if (r && r->ok()) original_ = new std::string(plim::testing::read_file(*stripped_ / "plim"));
  }
  static void TearDownTestSuite() {
    delete site_;
    delete original_;
    delete stripped_;
  }

  void SetUp() override {
    ASSERT_TRUE(site_->ready());
    ASSERT_TRUE(original_ != nullptr && !original_->empty()) << "strip failed";
    // Reachable by every user, for the run as an unprivileged user.
    ::chmod(install_.path().c_str(), 0755);
    // Each test gets its own folder: bin/plim is a copy of the stripped build, and plim beside bin
    // is a relative link to it, which is how update is started.
    std::filesystem::create_directory(bin());
    std::filesystem::copy_file(*stripped_ / "plim", installed());
    ::chmod(installed().c_str(), 0755);
    std::filesystem::create_symlink("bin/plim", install_ / "plim");
  }

  [[nodiscard]] std::string bin() const { return install_ / "bin"; }
  [[nodiscard]] std::string installed() const { return install_ / "bin/plim"; }

  // `plim update` started through the link in the installation folder.
  PlimResult update(const std::string& base_url, std::vector<std::string> prefix = {}) const {
    PlimRun r;
    r.args = std::move(prefix);
    r.args.push_back(install_ / "plim");
    r.args.push_back("update");
    r.cwd = install_.path();
    r.env = EnvironmentWith({"PLIM_RELEASE_URL=" + base_url, "SSL_CERT_FILE=" + site_->ca_file()});
    std::string program = r.args.front();
    r.args.erase(r.args.begin());
    return RunPlim(program, r);
  }

  // Checks that the executable still has the stripped bytes and that bin holds only plim and the
  // expected extra names, so no temporary file or lock is left behind.
  void expect_untouched(std::vector<std::string> extra = {}) const {
    EXPECT_TRUE(plim::testing::read_file(installed()) == *original_) << "the executable changed";
    extra.push_back("plim");
    std::sort(extra.begin(), extra.end());
    EXPECT_EQ(names_in(bin()), extra);
  }

  static ReleaseSite* site_;
  static std::string* original_;
  static TempDir* stripped_;
  TempDir install_;
};

ReleaseSite* UpdateE2e::site_ = nullptr;
std::string* UpdateE2e::original_ = nullptr;
TempDir* UpdateE2e::stripped_ = nullptr;

TEST_F(UpdateE2e, UpdatesTheInstalledExecutableBehindTheLink) {
  site_->publish("ok", "99.0.0", asset_name(), fake_release());
  PlimResult r = update(site_->url("plain", "ok"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Downloading PlimCMS 99.0.0\u2026\n"
            "Updated to PlimCMS 99.0.0.\n\n"
            "Remote servers were not changed. From a site folder, run plim update-server when "
            "ready.\n");
  // The link stays a link; the update wrote the new bytes to bin/plim, the file it points to.
  EXPECT_TRUE(std::filesystem::is_symlink(install_ / "plim"));
  EXPECT_TRUE(plim::testing::read_file(installed()) == fake_release());
  PlimRun version = Args({"version"}, install_.path());
  PlimResult v = RunPlim(installed(), version);
  EXPECT_EQ(v.out, "PlimCMS 99.0.0\n");
  EXPECT_EQ(names_in(bin()), std::vector<std::string>{"plim"});
}

TEST_F(UpdateE2e, SaysUpToDateWhenTheLatestIsThisVersion) {
  PlimResult v = RunPlim(Args({"version"}, install_.path()));
  ASSERT_TRUE(v.out.starts_with("PlimCMS ")) << v.out;
  // Drops the 8-character "PlimCMS " prefix and the final newline. For example, "PlimCMS 1.2.3\n"
  // has size 14, giving substr(8, 5) = "1.2.3".
  std::string version = v.out.substr(8, v.out.size() - 9);
  site_->write("same", "latest.txt", version + "\n");
  PlimResult r = update(site_->url("plain", "same"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "PlimCMS " + version + " is already up to date.\n");
  EXPECT_EQ(r.err, "");
  expect_untouched();
}

TEST_F(UpdateE2e, RefusesWithOneFailureLineAndChangesNothing) {
  struct Case {
    std::string name;
    std::string base_url;
    std::string err;
  };
  site_->write("v", "latest.txt", "v99.0.0\n");
  site_->publish("moved", "99.0.0", asset_name(), fake_release());
  site_->publish("mismatch", "99.0.1", asset_name(), fake_release());
  std::string http = site_->url("plain", "moved");
  // Replacing the five characters "https" with "http" gives the same path over plain HTTP.
  http.replace(0, 5, "http");
  const Case cases[] = {
      {"leading v", site_->url("plain", "v"), "plim: invalid stable release version\n"},
      {"redirect to http", site_->url("redirect-http", "moved"), "plim: unsafe release redirect\n"},
      {"http address", http, "plim: release downloads require HTTPS\n"},
      {"version line differs", site_->url("plain", "mismatch"),
       "plim: downloaded CLI could not verify its version; nothing was changed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlimResult r = update(c.base_url);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    expect_untouched();
  }
}

TEST_F(UpdateE2e, IsBusyWhileAnotherUpdateHoldsTheLock) {
  site_->publish("busy", "99.0.0", asset_name(), fake_release());
  // An existing lock directory stands for another update in progress, and it is expected to remain
  // afterwards.
  std::filesystem::create_directory(bin() + "/.plim-install.lock");
  PlimResult r = update(site_->url("plain", "busy"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "plim: installation is busy or not writable; check " +
                       std::filesystem::canonical(bin()).string() +
                       "/.plim-install.lock and try again\n");
  expect_untouched({".plim-install.lock"});
}

TEST_F(UpdateE2e, AReadOnlyInstallationIsLeftAlone) {
  site_->publish("readonly", "99.0.0", asset_name(), fake_release());
  ::chmod(bin().c_str(), 0555);
  // The superuser writes into read-only folders, so as root plim runs as "nobody".
  std::vector<std::string> as_user;
  // Root could write into the 0555 folder anyway, so the run drops to user and group 65534 with no
  // extra groups.
  if (::geteuid() == 0) {
    as_user = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    ASSERT_TRUE(std::filesystem::exists(as_user.front()));
  }
  PlimResult r = update(site_->url("plain", "readonly"), as_user);
  ::chmod(bin().c_str(), 0755);
  // Write permission was given back before these checks, so the folder can be removed afterwards
  // whatever they find.
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "plim: installation is busy or not writable; check " +
                       std::filesystem::canonical(bin()).string() +
                       "/.plim-install.lock and try again\n");
  expect_untouched();
}

}  // namespace
}  // namespace plim::e2e
