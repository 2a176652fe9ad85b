// Owner sign-in and editing through the real plim dev: the email preview carries the code,
// the browser keeps its cookies, and saves change the site's files.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include "e2e/dev_server.h"
#include "e2e/run_plim.h"
#include "e2e_owner/browser.h"
#include "support/environment.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace plim::e2e {
namespace {

using plim::testing::Environment;
using plim::testing::read_file;
using plim::testing::TempDir;

// A starter site with one owner, and an xdg-open stand-in that records what dev opens.
class OwnerSite : public ::testing::Test {
 protected:
  // Each test gets a fresh site folder in its own temp directory, so sessions, snips and
  // opened.txt never leak between tests.
  void SetUp() override {
    PlimResult made = RunPlim(Args({"new", "--starter", "studio", "--skip-git"}, tmp_.path()));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    root_ = tmp_ / "studio";
    // The owner is added with capitals, while sign_in later asks for a code with the lowercase
    // address and still expects a verified session.
    PlimResult added = RunPlim(Args({"admin", "Owner@Example.com"}, root_));
    ASSERT_EQ(added.exit_code, 0) << added.out << added.err;
    // The script appends its first argument, the URL dev opens, as one line of opened.txt, so the
    // line count tells how many emails were previewed.
    tmp_.write("bin/xdg-open", "#!/bin/sh\necho \"$1\" >> '" + (tmp_ / "opened.txt") + "'\n");
    ::chmod((tmp_ / "bin/xdg-open").c_str(), 0755);
    // Putting tmp/bin first on PATH makes dev find this script before any system xdg-open.
    env_.set("PATH", tmp_ / "bin:" + std::string(std::getenv("PATH")));
  }

  // The sign-in code of the newest email the preview opened.
  static int port_of(const std::string& url) {
    auto colon = url.find(':', url.find("//"));
    return std::stoi(url.substr(colon + 1));
  }
  std::string code_from_preview(size_t count) {
    std::string opened;
    // Polls up to 200 times, 50 ms apart, until opened.txt holds at least `count` lines; if it
    // never does, the last read contents are used as they are.
    for (int i = 0; i < 200; ++i) {
      opened = std::filesystem::exists(tmp_ / "opened.txt") ? read_file(tmp_ / "opened.txt") : "";
      if (std::count(opened.begin(), opened.end(), '\n') >= static_cast<long>(count)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Drops the trailing newline so the last line is the newest URL: "u1\nu2\n" becomes "u1\nu2"
    // and the substr takes "u2".
    opened.pop_back();
    std::string url =
        opened.substr(opened.rfind('\n') == std::string::npos ? 0 : opened.rfind('\n') + 1);
    // Only the path from "/_plim/" on is requested; the Host comes from the viewer below.
    std::string path = url.substr(url.find("/_plim/"));
    // The preview answers only under the address it was created with.
    Browser viewer(port_of(url), "127.0.0.1:" + std::to_string(port_of(url)));
    Answer page = viewer.get(path);
    EXPECT_EQ(page.status, 200) << url;
    const std::string lead = "Your sign-in code is ";
    auto at = page.body.find(lead);
    if (at == std::string::npos) return "";
    // The code is the six characters right after the lead text, or empty when the page lacks it,
    // which makes the verify step fail.
    return page.body.substr(at + lead.size(), 6);
  }

  // Signs in `b` and returns the page's csrf-token meta value.
  std::string sign_in(Browser& b, size_t email_number = 1) {
    Answer login = b.get("/admin");
    EXPECT_EQ(login.status, 200);
    // The login cookie set by GET /admin doubles as the csrf field of both forms, so /admin/code
    // and /admin/verify must follow that GET.
    std::string token = b.cookies["plim_dev_login"];
    Answer code = b.post("/admin/code", "csrf=" + token + "&email=owner%40example.com");
    EXPECT_EQ(code.status, 200);
    // email_number is the line count to wait for, so a second sign-in in one test would pass 2 to
    // read the newer email.
    std::string digits = code_from_preview(email_number);
    Answer done = b.post("/admin/verify", "csrf=" + token + "&code=" + digits);
    EXPECT_EQ(done.status, 303) << done.body;
    Answer home = b.get("/");
    const std::string meta = "<meta name=\"csrf-token\" content=\"";
    auto at = home.body.find(meta);
    if (at == std::string::npos) return "";
    // Takes the 64 characters after the meta prefix; an empty result makes the callers' size check
    // of 64 fail.
    return home.body.substr(at + meta.size(), 64);
  }

  TempDir tmp_;
  Environment env_;
  std::string root_;
};

TEST_F(OwnerSite, SignInThroughThePreviewAndEditThePage) {
  DevServer dev(root_);
  ASSERT_TRUE(dev.ok()) << dev.err();
  Browser visitor(dev.port());
  Answer plain = visitor.get("/");
  ASSERT_EQ(plain.status, 200);
  // A browser with no session cookie sees the plain page without the owner editor root.
  EXPECT_EQ(plain.body.find("plim-owner-root"), std::string::npos);

  Browser b(dev.port());
  Answer login = b.get("/admin");
  ASSERT_EQ(login.status, 200);
  EXPECT_NE(login.body.find("Send sign-in code"), std::string::npos);
  EXPECT_NE(login.header("content-security-policy").find("connect-src 'self'"), std::string::npos);
  std::string csrf = sign_in(b);
  // A 64-character token shows that the whole sign-in ran, and the session is then written to
  // plim/runtime/sessions.json.
  ASSERT_EQ(csrf.size(), 64u) << dev.log();
  EXPECT_TRUE(std::filesystem::exists(root_ + "/plim/runtime/sessions.json"));

  Answer owner_page = b.get("/");
  ASSERT_EQ(owner_page.status, 200);
  EXPECT_NE(owner_page.body.find("id=\"plim-owner-root\""), std::string::npos);
  // The owner page's CSP allows the editor script only from the browser's own host plus a hash
  // source.
  EXPECT_NE(owner_page.header("content-security-policy")
                .find("script-src http://" + b.host() + "/admin/assets/editor.js 'sha256-"),
            std::string::npos);
  EXPECT_FALSE(owner_page.header("x-plim-dev-revision").empty());

  // The editor context of the home page, then a text save through the real edit store.
  Answer ctx = b.get("/admin/editor-context?route=%2F", {"X-CSRF-Token: " + csrf});
  ASSERT_EQ(ctx.status, 200) << ctx.body;
  // 11 is the length of "version":" so version_at points at the value, of which 64 characters are
  // taken.
  auto version_at = ctx.body.find("\"version\":\"") + 11;
  std::string version = ctx.body.substr(version_at, 64);
  std::string before = read_file(root_ + "/plim/snips.json");
  std::string edit = R"({"version":")" + version +
                     R"(","route":"/","title":"Welcome home","description":"A test page"})";
  // The edit JSON is percent-encoded as one form field next to the csrf field.
  Answer saved = b.post("/admin/page", "csrf=" + csrf + "&edit=" + form_escape(edit));
  EXPECT_EQ(saved.status, 204) << saved.body << dev.log();
  std::string after = read_file(root_ + "/plim/snips.json");
  // snips.json is written pretty-printed, hence the space after the colon.
  EXPECT_NE(after.find("\"title\": \"Welcome home\""), std::string::npos);
  Answer again = b.post("/admin/page", "csrf=" + csrf + "&edit=" + form_escape(edit));
  // The first save moved the page to a new version, so resending the same edit with its old
  // version must conflict.
  EXPECT_EQ(again.status, 409) << "a save from a stale version went through";
  // A browser that never signed in sees the saved title, so the save reached the rendered site and
  // not only the file.
  EXPECT_NE(visitor.get("/").body.find("<title>Welcome home"), std::string::npos);

  Answer out = b.post("/admin/logout", "csrf=" + csrf);
  EXPECT_EQ(out.status, 303);
  // After logout the same browser keeps no session, so the owner root is gone again.
  EXPECT_EQ(b.get("/").body.find("plim-owner-root"), std::string::npos);
  EXPECT_EQ(dev.stop(), 0);
  // With the preview on and no .env, sign-in needs no email setup, and says nothing about it.
  EXPECT_EQ(dev.err().find("Owner sign-in needs email setup"), std::string::npos) << dev.err();
  EXPECT_NE(dev.err().find("Email preview is on."), std::string::npos) << dev.err();
}

// A multipart form body with boundary "plim-e2e".
std::string multipart(const std::vector<std::pair<std::string, std::string>>& fields,
                      const std::string& file_field, const std::string& file) {
  // Each field is its own part; the single file part follows them and the closing "--plim-e2e--"
  // delimiter ends the body.
  std::string body;
  for (const auto& [k, v] : fields) {
    body += "--plim-e2e\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
  }
  body += "--plim-e2e\r\nContent-Disposition: form-data; name=\"" + file_field +
          "\"; filename=\"photo.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" + file +
          "\r\n--plim-e2e--\r\n";
  return body;
}

TEST_F(OwnerSite, NewCollectionPhotoReorderAndStaleSaves) {
  DevServer dev(root_);
  ASSERT_TRUE(dev.ok()) << dev.err();
  Browser b(dev.port());
  std::string csrf = sign_in(b);
  ASSERT_EQ(csrf.size(), 64u) << dev.log();

  Answer ctx = b.get("/admin/editor-context?route=%2Fteam", {"X-CSRF-Token: " + csrf});
  ASSERT_EQ(ctx.status, 200) << ctx.body;
  boost::json::object page = boost::json::parse(ctx.body).as_object()["page"].as_object();
  std::string version(page["version"].as_string());
  boost::json::array team = page["multisnips"].as_object()["team"].as_array();
  ASSERT_GE(team.size(), 2u);
  // The new photo goes to the first person; the first two people swap places.
  team[0].as_object()["fields"].as_object()["photo"] = "Newphoto01";
  std::swap(team[0], team[1]);
  std::string moved_id(team[0].as_object()["id"].as_string());
  boost::json::object edit{
      {"version", version},
      {"route", "/team"},
      {"title", ""},
      {"description", ""},
      {"changes", boost::json::array()},
      {"multisnips", boost::json::object{{"team", team}}},
      {"media", boost::json::array{boost::json::object{{"library", true},
                                                       {"id", "Newphoto01"},
                                                       {"name", "Maya"},
                                                       {"alt", "Maya at the workshop"}}}}};
  std::string photo = read_file(std::string(PLIM_SHARED_DIR) +
                                "/testdata/photos/generated/exif_II_orientation_1.jpg");
  std::string body = multipart({{"csrf", csrf}, {"edit", boost::json::serialize(edit)}},
                               "media-Newphoto01", photo);
  // The token goes both as the csrf form field and as the X-CSRF-Token header; the tokenless
  // request below differs only by the header.
  Answer saved = b.post("/admin/page", body, "multipart/form-data; boundary=plim-e2e",
                        {"X-CSRF-Token: " + csrf});
  ASSERT_EQ(saved.status, 204) << saved.body << dev.log();
  std::string content = read_file(root_ + "/plim/snips.json");
  EXPECT_NE(content.find("\"Newphoto01\""), std::string::npos);
  EXPECT_NE(content.find("Maya at the workshop"), std::string::npos);
  bool stored = false;
  // Any .jpg in plim/media counts, since the stored file name is not known ahead of time.
  for (const auto& e : std::filesystem::directory_iterator(root_ + "/plim/media")) {
    stored = stored || e.path().extension() == ".jpg";
  }
  EXPECT_TRUE(stored);
  Browser visitor(dev.port());
  std::string shown = visitor.get("/team").body;
  EXPECT_NE(shown.find("alt=\"Maya at the workshop\""), std::string::npos);
  // After the swap the person who was second, Daniel Brooks, must be listed before Maya Okafor on
  // the public page.
  EXPECT_LT(shown.find("Daniel Brooks"), shown.find("Maya Okafor")) << "the reorder was lost";

  // The same upload again is refused without its token, before anything is stored.
  Answer tokenless = b.post("/admin/page", body, "multipart/form-data; boundary=plim-e2e");
  EXPECT_EQ(tokenless.status, 403);

  // A template edit changes the editing version: a save from before it is a conflict.
  Answer before = b.get("/admin/editor-context?route=%2F", {"X-CSRF-Token: " + csrf});
  std::string old_version(
      boost::json::parse(before.body).as_object()["page"].as_object()["version"].as_string());
  // The revision is read before the template change so wait_revision_change can block until dev
  // has picked up the edited file.
  std::string revision = http(dev.port(), "GET", "/_plim/reload").body;
  std::ofstream(root_ + "/site/index.html", std::ios::app) << "\n<!-- edited -->\n";
  dev.wait_revision_change(revision);
  std::string snips_before = read_file(root_ + "/plim/snips.json");
  std::string stale = R"({"version":")" + old_version + R"(","route":"/","title":"Too late"})";
  Answer conflict = b.post("/admin/page", "csrf=" + csrf + "&edit=" + form_escape(stale));
  EXPECT_EQ(conflict.status, 409);
  // The refused save must leave snips.json byte for byte as it was.
  EXPECT_EQ(read_file(root_ + "/plim/snips.json"), snips_before);
  EXPECT_EQ(dev.stop(), 0);
}

TEST_F(OwnerSite, AdminAddedWhileDevRunsCanSignIn) {
  DevServer dev(root_);
  ASSERT_TRUE(dev.ok()) << dev.err();
  PlimResult added = RunPlim(Args({"admin", "second@example.com"}, root_));
  ASSERT_EQ(added.exit_code, 0) << added.err;
  // The watcher reloads the configuration; the next editor request rebuilds the handler.
  Browser b(dev.port());
  // Up to 100 tries, 100 ms apart, each with a fresh GET /admin so the login cookie and its csrf
  // value stay current; success is any preview opened for the new owner.
  bool sent = false;
  for (int i = 0; i < 100 && !sent; ++i) {
    b.get("/admin");
    std::string token = b.cookies["plim_dev_login"];
    b.post("/admin/code", "csrf=" + token + "&email=second%40example.com");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sent = std::filesystem::exists(tmp_ / "opened.txt");
  }
  EXPECT_TRUE(sent) << dev.log();
  EXPECT_EQ(dev.stop(), 0);
}

TEST_F(OwnerSite, CodeRequestsAreRateLimitedPerAddressAndPerClient) {
  DevServer dev(root_);
  ASSERT_TRUE(dev.ok()) << dev.err();
  // Each call builds a new Browser, so no cookie carries over between requests and only the source
  // address ties them to one client.
  auto ask = [&](const std::string& source, const std::string& email) {
    Browser b(dev.port());
    b.source = source;
    b.get("/admin");
    return b.post("/admin/code",
                  "csrf=" + b.cookies["plim_dev_login"] + "&email=" + form_escape(email));
  };
  // The fourth code for one address within 15 minutes, each from another client.
  for (int i = 0; i < 4; ++i) {
    Answer a = ask("127.0.0." + std::to_string(2 + i), "owner@example.com");
    EXPECT_EQ(a.status, i < 3 ? 200 : 429) << i;
    if (i == 3) {
      EXPECT_EQ(a.body, "Too many requests. Please try again in 15 minutes.\n");
    }
  }
  // The eleventh request from one client, each for another address.
  for (int i = 0; i < 11; ++i) {
    Answer a = ask("127.0.0.9", "person" + std::to_string(i) + "@example.com");
    EXPECT_EQ(a.status, i < 10 ? 200 : 429) << i;
  }
  // Another client is still served.
  EXPECT_EQ(ask("127.0.0.10", "someone@example.com").status, 200);
  EXPECT_EQ(dev.stop(), 0);
}

TEST_F(OwnerSite, WithoutPreviewOrMailSettingsSignInAsksForEmailSetup) {
  std::string config = read_file(root_ + "/.plim.config.json");
  const std::string on = "\"email_preview\": true";
  auto at = config.find(on);
  ASSERT_NE(at, std::string::npos);
  // The match needs exactly one space after the colon, as the config file is written; the ASSERT
  // above stops the test if the text differs.
  config.replace(at, on.size(), "\"email_preview\": false");
  tmp_.write("studio/.plim.config.json", config);
  // An empty RESEND_API_KEY leaves no mail settings in the environment for dev to use.
  env_.set("RESEND_API_KEY", "");
  DevServer dev(root_);
  ASSERT_TRUE(dev.ok()) << dev.err();
  Browser b(dev.port());
  Answer setup = b.get("/admin");
  EXPECT_EQ(setup.status, 503);
  EXPECT_NE(setup.body.find("plim email"), std::string::npos);
  EXPECT_EQ(dev.stop(), 0);
  EXPECT_NE(dev.err().find("Owner sign-in needs email setup. Run plim email.\n"), std::string::npos)
      << dev.err();
}

TEST_F(OwnerSite, SessionFilesTrackedByGitStopDev) {
  std::filesystem::create_directories(root_ + "/plim/runtime");
  std::ofstream(root_ + "/plim/runtime/sessions.json") << "{}\n";
  ASSERT_EQ(
      std::system(
          ("cd '" + root_ + "' && git init -q && git add -f plim/runtime/sessions.json").c_str()),
      0);
  PlimResult dev = RunPlim(Args({"dev", "-port", "0"}, root_));
  // Dev is run to completion here rather than through DevServer, since it is expected to exit
  // non-zero with the message below.
  EXPECT_NE(dev.exit_code, 0);
  EXPECT_NE(dev.err.find("Session files or video files are tracked by Git. Remove plim/runtime/ "
                         "and plim/media/*.mp4 from Git tracking before starting dev."),
            std::string::npos)
      << dev.err;
}

TEST_F(OwnerSite, RequestsFromLanAddressesAndForeignOriginsAreRefused) {
  DevServer dev(root_);
  ASSERT_TRUE(dev.ok()) << dev.err();
  // The connection still goes to the loopback port; only the Host header names the LAN address.
  Browser lan(dev.port(), "192.168.1.20:" + std::to_string(dev.port()));
  Answer refused = lan.get("/admin");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, "Use the localhost address shown in your terminal.\n");

  Browser b(dev.port());
  b.get("/admin");
  std::string token = b.cookies["plim_dev_login"];
  // send is called directly so that post does not add the browser's own Origin; the login cookie
  // and token are valid, so only the Origin is wrong.
  Answer cross =
      b.send("POST", "/admin/code",
             {"Origin: http://evil.example", "Content-Type: application/x-www-form-urlencoded"},
             "csrf=" + token + "&email=owner%40example.com");
  EXPECT_EQ(cross.status, 403);
  EXPECT_EQ(dev.stop(), 0);
}

}  // namespace
}  // namespace plim::e2e
