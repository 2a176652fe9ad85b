// Whole updates of an installation folder against the release site stand-in: the update that
// succeeds, and every refusal, each checked to leave the installed executable as it was and
// neither the lock nor the temporary file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "proc/run.h"
#include "release_site.h"
#include "selfupdate/run.h"
#include "selfupdate/updater.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace plim::selfupdate {
namespace {

using testing::ReleaseSite;
using testing::TempDir;

// The contents every test's installed file starts with. It is plain text rather than an
// executable, and expect_untouched compares against it.
const std::string kOldBytes = "the installed plim\n";

// Follows the build_os and build_arch the updater is given, for example plim-linux-amd64 when they
// are linux and amd64.
std::string asset_name() {
  return "plim-" + std::string(build_os()) + "-" + std::string(build_arch());
}
std::string fake_release() { return testing::read_file(PLIM_FAKE_RELEASE_DIR "/fake-release"); }
// The NOISY build, which pads its version line with 2000 spaces.
std::string noisy_release() {
  return testing::read_file(PLIM_FAKE_RELEASE_DIR "/fake-release-noisy");
}

// The HANG build, which sleeps for a minute before answering.
std::string hanging_release() {
  return testing::read_file(PLIM_FAKE_RELEASE_DIR "/fake-release-hang");
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class UpdaterTest : public ::testing::Test {
 protected:
  // One site serves the whole suite; tests stay apart by writing to different release folder
  // names.
  static void SetUpTestSuite() { site_ = new ReleaseSite(); }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(site_->ready());
    ASSERT_EQ(build_os(), "linux") << "the stand-in releases are built for this machine";
    install_.write("plim", kOldBytes);
    ::chmod(executable().c_str(), 0755);
  }

  [[nodiscard]] std::string executable() const { return install_ / "plim"; }

  // An updater of this test's installation reading the release folder `case_name`.
  [[nodiscard]] Updater updater(const std::string& case_name,
                                const std::string& mode = "plain") const {
    Updater u;
    u.os = build_os();
    u.arch = build_arch();
    u.executable = executable();
    u.host = "releases.example";
    u.client.base_url = site_->url(mode, case_name);
    u.client.ca_file = site_->ca_file();
    return u;
  }

  // Runs `u` and returns its error text ("" on success); the output goes to out_.
  std::string run(const Updater& u, const std::string& current = "0.3.0",
                  const Context& ctx = Context::background()) {
    // Clearing first means out_ holds only this run's output. A success comes back as an empty
    // string, so it compares directly with the expected error texts.
    out_.str("");
    auto s = u.run(ctx, current, out_);
    return s ? "" : s.error().message();
  }

  // The installed executable and the folder are exactly as before the update.
  void expect_untouched() const {
    EXPECT_EQ(testing::read_file(executable()), kOldBytes);
    EXPECT_EQ(entries(install_.path()), std::vector<std::string>{"plim"});
  }

  static ReleaseSite* site_;
  TempDir install_;
  std::ostringstream out_;
};

ReleaseSite* UpdaterTest::site_ = nullptr;

TEST_F(UpdaterTest, ReplacesTheExecutableWithTheVerifiedRelease) {
  site_->publish("ok", "99.0.0", asset_name(), fake_release());
  EXPECT_EQ(run(updater("ok")), "");
  EXPECT_EQ(out_.str(),
            "Downloading PlimCMS 99.0.0\u2026\n"
            "Updated to PlimCMS 99.0.0.\n\n"
            "Remote servers were not changed. From a site folder, run plim update-server when "
            "ready.\n");
  EXPECT_EQ(testing::read_file(executable()), fake_release());
  struct stat st {};
  ASSERT_EQ(::stat(executable().c_str(), &st), 0);
  // The replacement keeps mode 0755 with no set-ID bits, and afterwards the folder holds nothing
  // but plim.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(entries(install_.path()), std::vector<std::string>{"plim"});
}

// scripts/make-release turns a Release build into exactly the folder the updater reads, and
// keeps the lines of other platforms' builds of the same version.
TEST_F(UpdaterTest, UpdatesFromAFolderMadeByTheReleaseScript) {
  TempDir build;
  // The build folder holds just what the script is given here: a Release cache entry and the
  // executable at src/cmd/plim/plim.
  build.write("CMakeCache.txt", "CMAKE_BUILD_TYPE:STRING=Release\n");
  build.write("src/cmd/plim/plim", fake_release());
  ::chmod((build / "src/cmd/plim/plim").c_str(), 0755);
  // The output goes under the site's root as the folder made, so updater("made") reads exactly
  // what the script wrote.
  const std::string out = site_->root() + "/made";
  const std::string other_line = sha256_hex("other") + "  plim-darwin-arm64\n";
  // A SHA256SUMS with another platform's line already exists; the expected file below keeps that
  // line and appends this platform's.
  site_->write("made", "99.0.0/SHA256SUMS", other_line);

  proc::Command script;
  script.program = PLIM_SOURCE_DIR "/scripts/make-release";
  script.args = {build.path(), out};
  script.capture = true;
  auto made = proc::run(Context::background(), script);
  ASSERT_TRUE(made && made->ok()) << (made ? made->output : made.error().message());

  EXPECT_EQ(testing::read_file(out + "/latest.txt"), "99.0.0\n");
  EXPECT_EQ(testing::read_file(out + "/99.0.0/SHA256SUMS"),
            other_line + sha256_hex(fake_release()) + "  " + asset_name() + "\n");
  EXPECT_EQ(testing::read_file(out + "/99.0.0/" + asset_name()), fake_release());
  EXPECT_EQ(run(updater("made")), "");
  EXPECT_EQ(testing::read_file(executable()), fake_release());
}

TEST_F(UpdaterTest, FollowsAnHttpsRedirect) {
  site_->publish("moved", "99.0.0", asset_name(), fake_release());
  EXPECT_EQ(run(updater("moved", "redirect-https")), "");
  EXPECT_EQ(testing::read_file(executable()), fake_release());
}

TEST_F(UpdaterTest, UpdatesAPreReleaseOfTheLatestVersion) {
  site_->publish("candidate", "99.0.0", asset_name(), fake_release());
  // A current version of 99.0.0-rc.2 is a pre-release of 99.0.0, so the published 99.0.0 counts as
  // newer.
  EXPECT_EQ(run(updater("candidate"), "99.0.0-rc.2"), "");
  EXPECT_EQ(testing::read_file(executable()), fake_release());
}

TEST_F(UpdaterTest, SaysUpToDateAndChangesNothing) {
  // A version that is equal, equal apart from build metadata, or newer than the published 99.0.0
  // counts as up to date. Publishing again each round just rewrites the same files.
  for (const std::string current : {"99.0.0", "99.0.0+local", "100.0.0"}) {
    SCOPED_TRACE(current);
    site_->publish("current", "99.0.0", asset_name(), fake_release());
    EXPECT_EQ(run(updater("current"), current), "");
    EXPECT_EQ(out_.str(), "PlimCMS " + current + " is already up to date.\n");
    expect_untouched();
  }
}

// A release folder, written by `prepare`, that the update must refuse with `error`.
struct Refusal {
  std::string name;
  std::function<void(const ReleaseSite&, const std::string& case_name)> prepare;
  std::string error;
  // The server mode to fetch through and the version the build claims to be; most cases keep these
  // defaults.
  std::string mode = "plain";
  std::string current = "0.3.0";
};

TEST_F(UpdaterTest, RefusesBadReleasesAndChangesNothing) {
  const std::string asset = asset_name();
  // Each factory captures its arguments by value, because the returned preparers are stored in the
  // vector and called after the factory has returned.
  auto publish = [](std::string version, std::string bytes) {
    return [=](const ReleaseSite& s, const std::string& c) {
      s.publish(c, version, asset_name(), bytes);
    };
  };
  // Writes only latest.txt, so any version it names has no folder, and fetching that version's
  // files gets 404.
  auto with_latest = [](std::string text) {
    return [=](const ReleaseSite& s, const std::string& c) { s.write(c, "latest.txt", text); };
  };
  // A complete 99.0.0 release whose SHA256SUMS text is given word for word.
  auto with_sums = [](std::string sums) {
    return [=](const ReleaseSite& s, const std::string& c) {
      s.write(c, "latest.txt", "99.0.0\n");
      s.write(c, "99.0.0/" + asset_name(), fake_release());
      s.write(c, "99.0.0/SHA256SUMS", sums);
    };
  };
  std::string other_machine = fake_release();
  // Byte 18 is the low byte of the ELF machine field. Setting it to the other architecture's
  // number (183 for arm64, 62 for amd64, as in the format tests) leaves a valid executable for the
  // wrong machine.
  other_machine[18] = static_cast<char>(build_arch() == "amd64" ? 183 : 62);
  const std::string good_line = sha256_hex(fake_release()) + "  " + asset + "\n";

  // Sizes in the cases: "99.0.0" plus 123 spaces is 129 bytes, one over the 128-byte limit for
  // latest.txt. With 122 spaces it is exactly 128 bytes, which is read and names 99.0.1, a version
  // with no folder, hence the 404. The oversized checksum case is a full line plus 8192 newlines,
  // so it is over 8192 bytes.
  const std::vector<Refusal> refusals = {
      {"leading v", with_latest("v99.0.0\n"), "invalid stable release version"},
      {"two numbers", with_latest("99.0\n"), "invalid stable release version"},
      {"leading zero", with_latest("99.00.0\n"), "invalid stable release version"},
      {"latest over 128 bytes", with_latest("99.0.0" + std::string(123, ' ')),
       "release download exceeds its size limit"},
      {"latest of 128 bytes is read", with_latest("99.0.1" + std::string(122, ' ')),
       "release download unavailable (HTTP 404); nothing was changed"},
      {"invalid build version", publish("99.0.0", fake_release()),
       "this build has an invalid version; reinstall from releases.example", "plain", "dev"},
      {"no release site", [](const ReleaseSite&, const std::string&) {},
       "release download unavailable (HTTP 404); nothing was changed"},
      {"checksum listed twice", with_sums(good_line + good_line), "invalid release checksum"},
      {"upper-case checksum",
       with_sums(sha256_hex("x").replace(0, 6, "ABCDEF") + "  " + asset + "\n"),
       "invalid release checksum"},
      {"platform not listed", with_sums(sha256_hex("x") + "  plim-plan9-mips\n"),
       "release does not include this platform"},
      {"checksums over 8192 bytes", with_sums(good_line + std::string(8192, '\n')),
       "release download exceeds its size limit"},
      {"hash differs",
       [](const ReleaseSite& s, const std::string& c) {
         s.publish(c, "99.0.0", asset_name(), fake_release());
         // Publishing first wrote a SHA256SUMS for the genuine bytes, so overwriting the asset
         // afterwards leaves that listed hash stale.
         s.write(c, "99.0.0/" + asset_name(), fake_release() + "tampered");
       },
       "release checksum did not match; nothing was changed"},
      {"executable for another machine", publish("99.0.0", other_machine),
       "release executable does not match this platform; nothing was changed"},
      {"not an executable", publish("99.0.0", "#!/bin/sh\necho PlimCMS 99.0.0\n"),
       "release executable does not match this platform; nothing was changed"},
      {"version line differs", publish("99.0.1", fake_release()),
       "downloaded CLI could not verify its version; nothing was changed"},
      {"version output too long", publish("99.0.0", noisy_release()),
       "downloaded CLI could not verify its version; nothing was changed"},
      // Ended by the 10-second deadline, long before it would answer.
      {"version never printed", publish("99.0.0", hanging_release()),
       "downloaded CLI could not verify its version; nothing was changed"},
      {"redirect to http", publish("99.0.0", fake_release()), "unsafe release redirect",
       "redirect-http"},
      {"endless redirects", publish("99.0.0", fake_release()), "unsafe release redirect",
       "redirect-loop"},
      {"declared over the limit", publish("99.0.0", fake_release()),
       "release download exceeds its size limit", "declare-big"},
      {"body cut short", publish("99.0.0", fake_release()),
       "release download was interrupted; nothing was changed", "truncate"},
  };
  // Each refusal gets its own folder (refusal0, refusal1 and so on), so no case reads files left
  // on the shared site by an earlier one. The installation must be unchanged after every case.
  for (size_t i = 0; i < refusals.size(); ++i) {
    const Refusal& r = refusals[i];
    SCOPED_TRACE(r.name);
    std::string case_name = "refusal" + std::to_string(i);
    r.prepare(*site_, case_name);
    EXPECT_EQ(run(updater(case_name, r.mode), r.current), r.error);
    expect_untouched();
  }
}

// The limit holds for what reaches the writer, not only for the result: a declared length
// over it passes nothing on, and a longer body passes on at most the limit.
TEST_F(UpdaterTest, DownloadsHandOnNothingBeyondTheLimit) {
  site_->write("sizes", "file", std::string(100, 'x'));
  struct Case {
    std::string mode;
    size_t limit;
    std::string error;
    size_t passed_on_at_most;
  };
  // The file is 100 bytes. A limit of 100 succeeds, so the limit is inclusive, while a limit of 99
  // fails after handing on at most 99 bytes.
  const Case cases[] = {
      {"plain", 100, "", 100},
      {"plain", 99, "release download exceeds its size limit", 99},
      {"declare-big", 1000, "release download exceeds its size limit", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " " + std::to_string(c.limit));
    // Used directly, without an Updater. It takes a base URL and a CA file, then downloads a path
    // relative to the base URL through a writer callback, with a byte limit.
    ReleaseClient client{site_->url(c.mode, "sizes"), site_->ca_file()};
    std::string got;
    auto s = client.download(
        Context::background(), "file",
        [&](std::string_view bytes) -> Status {
          got.append(bytes);
          return {};
        },
        c.limit);
    EXPECT_EQ(s ? "" : s.error().message(), c.error);
    EXPECT_LE(got.size(), c.passed_on_at_most);
    // Only a successful download must have delivered the whole body.
    if (c.error.empty()) {
      EXPECT_EQ(got, std::string(100, 'x'));
    }
  }
}

TEST_F(UpdaterTest, RefusesAddressesThatAreNotHttps) {
  site_->publish("plainhttp", "99.0.0", asset_name(), fake_release());
  Updater u = updater("plainhttp");
  // Turns https into http by replacing its first five characters; a string that is not an address
  // at all gets the same message.
  u.client.base_url.replace(0, 5, "http");
  EXPECT_EQ(run(u), "release downloads require HTTPS");
  u.client.base_url = "not an address";
  EXPECT_EQ(run(u), "release downloads require HTTPS");
  expect_untouched();
}

TEST_F(UpdaterTest, DoesNotTrustAnUnknownCertificate) {
  site_->publish("untrusted", "99.0.0", asset_name(), fake_release());
  Updater u = updater("untrusted");
  // A CA file that does not exist gives the updater nothing to check the site's certificate
  // against; the result is the generic connection message.
  u.client.ca_file = install_ / "no-such-bundle.pem";
  EXPECT_EQ(run(u), "could not download the release; check your connection and try again");
  expect_untouched();
}

TEST_F(UpdaterTest, RefusesAPrivilegedOrLinkedExecutable) {
  site_->publish("privileged", "99.0.0", asset_name(), fake_release());
  const std::string error = "the installed executable is not a regular, unprivileged file";
  // Set-user-ID (04755) and set-group-ID (02755) installations are both refused, and the mode goes
  // back to 0755 before the link case.
  for (mode_t mode : {04755, 02755}) {
    SCOPED_TRACE(mode);
    ::chmod(executable().c_str(), mode);
    EXPECT_EQ(run(updater("privileged")), error);
    expect_untouched();
  }
  ::chmod(executable().c_str(), 0755);
  Updater linked = updater("privileged");
  linked.executable = install_ / "link";
  // A relative link named link that points at plim. The updater refuses the link itself, so the
  // target keeps its bytes and the link stays in place.
  std::filesystem::create_symlink("plim", linked.executable);
  EXPECT_EQ(run(linked), error);
  EXPECT_EQ(testing::read_file(executable()), kOldBytes);
  EXPECT_TRUE(std::filesystem::is_symlink(linked.executable));
}

TEST_F(UpdaterTest, RefusesAnInstalledExecutableOverItsSizeLimit) {
  site_->publish("huge", "99.0.0", asset_name(), fake_release());
  // A sparse file: one byte over 128 MiB without writing them.
  std::filesystem::resize_file(executable(), 134217729);
  EXPECT_EQ(run(updater("huge")), "could not verify executable bytes");
  // 134217729 is 128 MiB (134217728) plus one. The file keeps that size, and nothing else appears
  // in the folder.
  EXPECT_EQ(std::filesystem::file_size(executable()), 134217729u);
  EXPECT_EQ(entries(install_.path()), std::vector<std::string>{"plim"});
}

TEST_F(UpdaterTest, IsBusyWhileTheLockExists) {
  site_->publish("busy", "99.0.0", asset_name(), fake_release());
  // A lock directory made beforehand stands for another update.
  std::filesystem::create_directory(install_ / ".plim-install.lock");
  EXPECT_EQ(run(updater("busy")), "installation is busy or not writable; check " + install_.path() +
                                      "/.plim-install.lock and try again");
  // The lock belongs to the other update: it stays.
  EXPECT_EQ(entries(install_.path()), (std::vector<std::string>{".plim-install.lock", "plim"}));
  EXPECT_EQ(testing::read_file(executable()), kOldBytes);
}

// The version check is the last step before the re-checks; replacing it lets a test act as
// another process that works on the installation while the update runs.
struct Interference {
  std::string name;
  // Called with the installed path and the path of the downloaded temporary file, at the point
  // where check_version would run.
  std::function<void(const std::string& installed, const std::string& temp)> act;
  std::string error;
  std::string installed_after;  // the installed bytes the other process left
};

TEST_F(UpdaterTest, NoticesFilesChangedDuringTheDownload) {
  site_->publish("raced", "99.0.0", asset_name(), fake_release());
  // Truncates and rewrites the file in place, so the path still names the same file.
  auto overwrite = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  // Writes a sibling file and renames it over the path, so the path names a new file even when the
  // bytes are equal; the cases expect this to be noticed too.
  auto swap_in = [](const std::string& path, const std::string& bytes) {
    std::string other = path + ".other";
    std::ofstream(other, std::ios::binary) << bytes;
    std::filesystem::rename(other, path);
  };
  // Changes to the installed file leave the other process's result in place, while changes to the
  // download leave the old bytes installed.
  const std::vector<Interference> cases = {
      {"installed file rewritten",
       [&](const std::string& installed, const std::string&) { overwrite(installed, "new!\n"); },
       "installed executable changed during download; nothing was replaced", "new!\n"},
      {"installed file replaced with the same bytes",
       [&](const std::string& installed, const std::string&) { swap_in(installed, kOldBytes); },
       "installed executable changed during download; nothing was replaced", kOldBytes},
      {"installed file removed",
       [](const std::string& installed, const std::string&) { std::filesystem::remove(installed); },
       "installed executable changed during download; nothing was replaced", ""},
      {"download rewritten",
       [&](const std::string&, const std::string& temp) { overwrite(temp, "#!/bin/sh\n"); },
       "downloaded executable changed; nothing was replaced", kOldBytes},
      {"download replaced with the same bytes",
       [&](const std::string&, const std::string& temp) { swap_in(temp, fake_release()); },
       "downloaded executable changed; nothing was replaced", kOldBytes},
  };
  for (const Interference& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again each round, since an earlier case may have rewritten or removed it.
    install_.write("plim", kOldBytes);
    Updater u = updater("raced");
    // No real version check runs here. The hook only performs the interference and reports
    // success, so the error comes from the checks that follow.
    u.check_version = [&](const Context&, const std::string& temp, std::string_view) -> Status {
      c.act(executable(), temp);
      return {};
    };
    EXPECT_EQ(run(u), c.error);
    EXPECT_EQ(testing::read_file(executable()), c.installed_after);
    // Whatever happened, no temporary file or lock may remain; plim is taken out of the list
    // because one case removes it.
    std::vector<std::string> left = entries(install_.path());
    std::erase(left, "plim");
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

TEST_F(UpdaterTest, ASecondUpdateAtTheSameTimeIsBusy) {
  site_->publish("twice", "99.0.0", asset_name(), fake_release());
  Updater first = updater("twice");
  std::string second_error;
  first.check_version = [&](const Context& ctx, const std::string& temp,
                            std::string_view version) -> Status {
    // The second update starts while the first holds the lock inside its own run. The first update
    // then still performs the real version check.
    second_error = run(updater("twice"));
    return check_release_version(ctx, temp, version);
  };
  std::ostringstream first_out;
  auto s = first.run(Context::background(), "0.3.0", first_out);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(second_error, "installation is busy or not writable; check " + install_.path() +
                              "/.plim-install.lock and try again");
  EXPECT_EQ(testing::read_file(executable()), fake_release());
  // The first update completes normally: the new bytes are installed and only plim is left.
  EXPECT_EQ(entries(install_.path()), std::vector<std::string>{"plim"});
}

TEST_F(UpdaterTest, StopsBeforeTheRenameWhenCancelled) {
  site_->publish("cancelled", "99.0.0", asset_name(), fake_release());
  // A cancellable context passed to run. The hook cancels it only after the real version check has
  // used it, so the cancellation falls between that check and the rename.
  Context ctx = Context::background().with_cancel();
  Updater u = updater("cancelled");
  u.check_version = [&](const Context& c, const std::string& temp, std::string_view v) -> Status {
    auto s = check_release_version(c, temp, v);
    ctx.cancel();
    return s;
  };
  EXPECT_EQ(run(u, "0.3.0", ctx), "context canceled");
  expect_untouched();
}

}  // namespace
}  // namespace plim::selfupdate
