/*
 * Exercises the site's video path, from the media folder to the HTTP answer, using one small test
 * clip held in kClip. record_of builds a record from bytes: its file name is the SHA-256 hex of
 * the bytes plus ".mp4", and its width, height and duration are the clip's, as the passing
 * check_video test shows. padded_clip makes distinct valid files of chosen sizes. VideoSite writes
 * a store's snips.json and media files into a fresh site folder, which site::load opens and checks
 * and Server then serves. The install tests copy or check a store's videos between a source and a
 * target media folder.
 */
#include "sitemedia/videos.h"
#include "devserver/video_route.h"
#include "site/media.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/encoding.h"
#include "devserver/server.h"
#include "httpd/recorder.h"
#include "httpd/request.h"
#include "site/load.h"
#include "support/local_get.h"
#include "support/read_file.h"
#include "support/site_folder.h"

namespace plim::devserver {
namespace {

namespace fs = std::filesystem;
using plim::testing::Files;
using plim::testing::local_get;
using plim::testing::read_file;
using plim::testing::SiteFolder;
using plim::testing::TempDir;

// Read once at static initialization; every helper and test below compares against these exact
// bytes, so record_of(kClip) describes the clip and names its file.
const std::string kClip =
    read_file(PLIM_SHARED_DIR "/testdata/mp4/h264_baseline_aac_faststart.mp4");

// The clip followed by a free box of `pad` bytes: a different valid video of the clip's
// size plus pad + 8 bytes.
std::string padded_clip(size_t pad) {
  // An MP4 box's 32-bit size counts its own 8-byte header (size plus type), so the box is pad + 8
  // bytes; for pad = 0, n is 8 and the head is the bytes 0, 0, 0, 8.
  size_t n = pad + 8;
  // Big-endian, top byte first; each static_cast keeps only the low 8 bits of the shifted value.
  std::string head{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                   static_cast<char>(n >> 8), static_cast<char>(n)};
  return kClip + head + "free" + std::string(pad, '\0');
}

// Names a file by its content, so different bytes get different names and a name pins its bytes;
// VideoSite, the install tests and the expected ETag all rely on this.
std::string file_name(std::string_view bytes) { return sha256_hex(bytes) + ".mp4"; }

// Only File and Size come from the bytes; the dimensions and duration are fixed, so for a padded
// clip they still describe the clip inside it.
std::shared_ptr<const video::Video> record_of(std::string_view bytes) {
  auto v = std::make_shared<video::Video>();
  v->File = file_name(bytes);
  v->Size = static_cast<int64_t>(bytes.size());
  v->Width = 160;
  v->Height = 90;
  v->Duration = 2;
  v->Name = "clip.mp4";
  return v;
}

// Wraps a record as a snip entry of type video, so a video can be referenced from the archive as
// well as from the library.
snips::Entry video_entry(std::shared_ptr<const video::Video> v) {
  snips::Entry e;
  e.Type = "video";
  e.Video = std::move(v);
  return e;
}

// A store with the clip in the video library and the same clip in an archived entry.
snips::Store clip_store() {
  // The same file is referenced twice, once from the library and once from the archive, which lets
  // the load tests check that one file is opened once but each reference is checked.
  snips::Store s = snips::empty_store();
  s.Videos["Clip000001"] = record_of(kClip);
  s.Archive["aaaaaaaaaa"] = video_entry(record_of(kClip));
  return s;
}

std::string clip_name() { return file_name(kClip); }

// A site whose content uses `store` and whose plim/media holds `media` (name -> bytes).
struct VideoSite {
  // The default media is just the clip under its content name; passing an empty Files leaves
  // plim/media without the file that the store references.
  explicit VideoSite(const snips::Store& store, const Files& media = {{file_name(kClip), kClip}}) {
    // Paths start with my-site because the SiteFolder's root is that directory inside its
    // temporary folder, as media() shows.
    for (const auto& [name, bytes] : media) site.tmp().write("my-site/plim/media/" + name, bytes);
    site.tmp().write("my-site/plim/snips.json", store.Bytes());
  }
  [[nodiscard]] std::string media() const { return site.root() + "/plim/media"; }
  SiteFolder site{Files{{".plim.config.json", R"({"app": {}})"}}};
};

// Empty text means the file opened; otherwise it is the refusal message, which the assertions
// compare exactly.
std::string open_error(const std::string& dir, std::string_view name) {
  auto f = sitemedia::open_video(dir, name);
  return f ? "" : f.error().message();
}

TEST(Videos, OpenRefusesUnsafeFiles) {
  TempDir tmp;
  std::string dir = tmp / "media";
  std::string name = clip_name();
  tmp.write("media/" + name, kClip);
  tmp.write("media/other", kClip);
  tmp.write("plain-file", "x");
  fs::create_directory_symlink(dir, tmp / "media-link");
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Uppercasing also turned ".mp4" into ".MP4"; restoring the four characters after the
  // 64-character hash leaves only the case of the hash changed.
  upper.replace(64, 4, ".mp4");

  EXPECT_EQ(open_error(dir, name), "");
  EXPECT_EQ(open_error(dir, upper), "invalid video filename");
  EXPECT_EQ(open_error(dir, name + "x"), "invalid video filename");
  // A plain file, and a symbolic link to the real media folder, are both refused as the folder
  // itself.
  EXPECT_EQ(open_error(tmp / "plain-file", name), "invalid media directory");
  EXPECT_EQ(open_error(tmp / "media-link", name), "invalid media directory");

  std::string linked(64, 'a');
  // The link has a well-formed name and points at a valid clip, so only the kind of entry is
  // refused.
  fs::create_symlink(dir + "/" + name, dir + "/" + linked + ".mp4");
  EXPECT_EQ(open_error(dir, linked + ".mp4"), "video must be a regular file");
  std::string subdir(64, 'b');
  fs::create_directory(dir + "/" + subdir + ".mp4");
  EXPECT_EQ(open_error(dir, subdir + ".mp4"), "video must be a regular file");
  std::string big(64, 'c');
  tmp.write("media/" + big + ".mp4", "");
  // The empty file is grown to this size without writing the clip's bytes, so it passes the name
  // and type checks and is refused afterwards.
  fs::resize_file(dir + "/" + big + ".mp4", 26214401);
  EXPECT_EQ(open_error(dir, big + ".mp4"), "invalid or changed video file");

  // A missing file keeps its not-found error instead of a refusal message, so callers can tell
  // absence from refusal.
  auto missing = sitemedia::open_video(dir, std::string(64, 'd') + ".mp4");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(is_not_exist(missing.error())) << missing.error().message();

  // other holds the clip's bytes under a plain name; the new link gives it a valid name, and a
  // file with a second link is refused.
  fs::create_hard_link(dir + "/other", dir + "/" + std::string(64, 'e') + ".mp4");
  EXPECT_EQ(open_error(dir, std::string(64, 'e') + ".mp4"), "hard-linked videos are unsupported");
}

TEST(Videos, CheckComparesInspectedFacts) {
  TempDir tmp;
  std::string name = clip_name();
  tmp.write("media/" + name, kClip);
  auto file = sitemedia::open_video(tmp / "media", name);
  ASSERT_TRUE(file) << file.error().message();

  auto good = record_of(kClip);
  EXPECT_TRUE(sitemedia::check_video(*file, *good));
  video::Video named = *good;
  named.Name = "other name.mp4";
  named.Poster = "Poster0001";
  EXPECT_TRUE(sitemedia::check_video(*file, named)) << "name and poster are not compared";
  // The unary + turns each captureless lambda into a plain function pointer, so the braced list
  // has one element type; each edit changes one compared fact and must fail with the same message.
  for (auto edit :
       {+[](video::Video& v) { v.Width = 161; }, +[](video::Video& v) { v.Duration = 2.5; },
        +[](video::Video& v) { v.Size = 1; }, +[](video::Video& v) { v.File[0] ^= 1; }}) {
    video::Video v = *good;
    edit(v);
    auto st = sitemedia::check_video(*file, v);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "video metadata/checksum mismatch");
  }
}

TEST(Videos, LoadOpensEachFileOnceAndChecksEveryUse) {
  VideoSite s(clip_store());
  auto p = site::load(s.site.root());
  ASSERT_TRUE(p) << p.error().message();
  std::string path = "/media/" + clip_name();
  // Two references to the same bytes yield one entry, keyed by the URL path /media/<name>; assets
  // maps the same path to the file inside the site folder.
  ASSERT_EQ((*p)->videos.size(), 1u);
  EXPECT_EQ((*p)->videos.at(path)->name, clip_name());
  EXPECT_EQ((*p)->videos.at(path)->info.st_size, static_cast<off_t>(kClip.size()));
  EXPECT_EQ((*p)->assets.at(path), "plim/media/" + clip_name());

  // The archived entry's record differs from the file: the second use is checked too.
  snips::Store store = clip_store();
  // The copy keeps the file name and size, so only the recorded duration disagrees with the file
  // already opened for the library entry.
  auto longer = std::make_shared<video::Video>(*record_of(kClip));
  longer->Duration = 3;
  store.Archive["aaaaaaaaaa"] = video_entry(longer);
  VideoSite wrong(store);
  auto failed = site::load(wrong.site.root());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "video metadata/checksum mismatch");
}

TEST(Videos, LoadErrorsAndSyncSources) {
  // An empty media set leaves the referenced clip absent, and the load fails with the file's
  // not-found error.
  VideoSite missing(clip_store(), {});
  auto p = site::load(missing.site.root());
  ASSERT_FALSE(p);
  EXPECT_TRUE(is_not_exist(p.error())) << p.error().message();
  // With sync_only and an empty media_root, the load skips opening videos, so the same folder
  // loads with none.
  auto sync =
      site::load(missing.site.root(), site::LoadOptions{.media_root = "", .sync_only = true});
  ASSERT_TRUE(sync) << sync.error().message();
  EXPECT_TRUE((*sync)->videos.empty());

  // Three distinct videos of 22.5 MiB each exceed 64 MiB together.
  snips::Store store = snips::empty_store();
  Files media;
  for (size_t k = 0; k < 3; ++k) {
    // The pad cancels the clip and the 8-byte header, so each file is exactly 23592960 + k bytes;
    // k = 0, 1, 2 gives three different hashes, and 3 × 22.5 MiB = 67.5 MiB exceeds the 64 MiB
    // limit.
    std::string bytes = padded_clip(23592960 - kClip.size() - 8 + k);
    store.Videos["Clip00000" + std::to_string(k)] = record_of(bytes);
    media.emplace_back(file_name(bytes), bytes);
  }
  VideoSite big(store, media);
  auto over = site::load(big.site.root());
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "video library exceeds 64 MiB");
}

TEST(Videos, ServeRangesAndConditionals) {
  VideoSite s(clip_store());
  auto p = site::load(s.site.root());
  ASSERT_TRUE(p) << p.error().message();
  Server server(*p, nullptr);
  std::string path = "/media/" + clip_name();
  // The tag is the quoted hash: the first 64 characters of the name, without ".mp4".
  std::string etag = "\"" + clip_name().substr(0, 64) + "\"";

  httpd::Request ranged = local_get(path);
  ranged.headers.set("Range", "bytes=0-99");
  httpd::ResponseRecorder w;
  server.serve_http(ranged, w);
  EXPECT_EQ(w.code, 206);
  EXPECT_EQ(w.body, kClip.substr(0, 100));
  EXPECT_EQ(w.sent_headers.get("Content-Type"), "video/mp4");
  EXPECT_EQ(w.sent_headers.get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(w.sent_headers.get("ETag"), etag);
  EXPECT_EQ(w.sent_headers.get("Cache-Control"), "public, max-age=31536000, immutable");
  // Content-Range gives the first and last byte served and the full file size, so a 100-byte range
  // reads 0-99.
  EXPECT_EQ(w.sent_headers.get("Content-Range"), "bytes 0-99/" + std::to_string(kClip.size()));
  EXPECT_EQ(w.sent_headers.get("Last-Modified"), "");
  ASSERT_TRUE(w.write_deadline.has_value());
  // Streaming a video moves the write deadline to more than 120 seconds from now.
  EXPECT_GT(*w.write_deadline, httpd::ResponseWriter::Clock::now() + std::chrono::seconds(120));

  httpd::Request cached = local_get(path);
  cached.headers.set("If-None-Match", etag);
  httpd::ResponseRecorder w304;
  server.serve_http(cached, w304);
  EXPECT_EQ(w304.code, 304);
  EXPECT_EQ(w304.body, "");

  httpd::Request whole = local_get(path);
  httpd::ResponseRecorder w200;
  server.serve_http(whole, w200);
  EXPECT_EQ(w200.code, 200);
  EXPECT_EQ(w200.body, kClip);

  // A well-formed name that the loaded project does not hold: serve_video declines by returning
  // false and leaves the recorder at code 0.
  httpd::Request other = local_get("/media/" + std::string(64, 'a') + ".mp4");
  httpd::ResponseRecorder none;
  EXPECT_FALSE(serve_video(**p, other, none));
  EXPECT_EQ(none.code, 0);
}

TEST(Videos, QuickPathLeavesVideosToWorkers) {
  VideoSite s(clip_store());
  auto p = site::load(s.site.root());
  ASSERT_TRUE(p) << p.error().message();
  Server server(*p, nullptr);
  httpd::Request video = local_get("/media/" + clip_name());
  httpd::ResponseRecorder untouched;
  EXPECT_FALSE(server.serve_quickly(video, untouched));  // streamed from its file: may block
  EXPECT_EQ(untouched.code, 0);
  EXPECT_EQ(untouched.body, "");
}

TEST(Videos, ReplacedFileIsUnavailable) {
  VideoSite s(clip_store());
  auto p = site::load(s.site.root());
  ASSERT_TRUE(p) << p.error().message();
  // Grows the open file in place: its size no longer matches what was loaded.
  std::ofstream(s.media() + "/" + clip_name(), std::ios::binary | std::ios::app) << "more";
  httpd::Request r = local_get("/media/" + clip_name());
  httpd::ResponseRecorder w;
  // The Server is built from the load made before the file grew, so serving notices the changed
  // size and answers 503 with a short text.
  Server(*p, nullptr).serve_http(r, w);
  EXPECT_EQ(w.code, 503);
  EXPECT_EQ(w.body, "Video unavailable.\n");
}

// A source media directory holding the clip and a 5 MiB variant of it.
struct InstallFixture {
  InstallFixture() {
    tmp.write("source/" + clip_name(), kClip);
    tmp.write("source/" + file_name(five), five);
  }
  // The pad subtracts the clip and the 8-byte box header, so the whole file is exactly 5242880
  // bytes, 5 MiB.
  std::string five = padded_clip(5242880 - kClip.size() - 8);
  TempDir tmp;
  std::string source = tmp / "source";
  std::string target = tmp / "target";
};

TEST(Videos, InstallCopiesMissingVideos) {
  InstallFixture f;
  // An empty store references nothing, so the target folder is not even created.
  ASSERT_TRUE(sitemedia::install_videos(f.source, f.target, snips::empty_store()));
  EXPECT_FALSE(fs::exists(f.target)) << "nothing to install creates nothing";

  fs::create_directory(f.target);
  // A file with a hash-shaped name that no store refers to is left as it is by the install.
  f.tmp.write("target/" + std::string(64, '0') + ".mp4", "unreferenced");
  auto st = sitemedia::install_videos(f.source, f.target, clip_store());
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(f.tmp.read("target/" + clip_name()), kClip);
  EXPECT_EQ(f.tmp.read("target/" + std::string(64, '0') + ".mp4"), "unreferenced");
}

TEST(Videos, InstallChecksPresentVideosInsteadOfCopying) {
  InstallFixture f;
  // The target's file has the clip's name but other bytes: it is checked, not replaced.
  f.tmp.write("target/" + clip_name(), f.five);
  auto st = sitemedia::install_videos(f.source, f.target, clip_store());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "video metadata/checksum mismatch");
  // The failed check leaves the target's bytes unchanged.
  EXPECT_EQ(f.tmp.read("target/" + clip_name()), f.five);
}

TEST(Videos, InstallErrors) {
  struct Case {
    const char* name;
    void (*prepare)(InstallFixture&);
    std::string want;
  } cases[] = {
      {"60 MiB retained",
       [](InstallFixture& f) {
         f.tmp.write("target/" + std::string(64, '0') + ".mp4", "");
         // The retained file takes 62914560 bytes (60 MiB), so adding the 5 MiB video would exceed
         // the limit.
         fs::resize_file(f.target + "/" + std::string(64, '0') + ".mp4", 62914560);
       },
       "video storage exceeds 64 MiB including retained files"},
      {"a folder in the target",
       [](InstallFixture& f) { fs::create_directories(f.target + "/old"); }, "invalid video file"},
      {"a hidden folder in the target is fine",
       [](InstallFixture& f) { fs::create_directories(f.target + "/.cache"); }, ""},
      {"target is a file", [](InstallFixture& f) { f.tmp.write("target", "x"); },
       "invalid media directory"},
      {"source bytes do not match the name",
       [](InstallFixture& f) { f.tmp.write("source/" + file_name(f.five), kClip); },
       "video metadata/checksum mismatch"},
  };
  for (const auto& c : cases) {
    InstallFixture f;
    c.prepare(f);
    snips::Store store = snips::empty_store();
    // Every case installs only the 5 MiB video; whenever a case fails, that video must not be left
    // in the target.
    store.Videos["Five000001"] = record_of(f.five);
    auto st = sitemedia::install_videos(f.source, f.target, store);
    EXPECT_EQ(st ? "" : st.error().message(), c.want) << c.name;
    // The error_code overload keeps exists from throwing when target is a plain file, as in the
    // "target is a file" case.
    std::error_code ec;
    if (!c.want.empty()) {
      EXPECT_FALSE(fs::exists(f.target + "/" + file_name(f.five), ec)) << c.name;
    }
  }
}

TEST(Videos, StageInstallsTheTargetSitesVideos) {
  VideoSite source(clip_store());
  // The target site holds only a store, in a folder named "staged"; stage_videos copies the videos
  // that store references from the source site's media.
  SiteFolder target(Files{{"plim/snips.json", clip_store().Bytes()}}, "staged");
  auto st = site::stage_videos(source.site.root(), target.root());
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(read_file(target.root() + "/plim/media/" + clip_name()), kClip);
}

}  // namespace
}  // namespace plim::devserver
