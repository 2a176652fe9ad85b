// Media saves: replacing an image or a video of a page, video posters, new collection photos,
// and the rules of the media folder (one file per content, immutable names, the budgets).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <mutex>

#include "editstore/prepared_media.h"
#include "extract/editing.h"
#include "fixture.h"
#include "sitemedia/storage.h"

namespace plim::editstore::testing {
namespace {

// Counts every entry in the media folder, whatever its kind.
size_t media_files(const Fixture& f) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(f.root() + "/plim/media")) {
    (void)e;
    ++n;
  }
  return n;
}

// An edit of the home page image. std::nullopt data means no new file, only a new name and alt.
MediaEdit image(std::optional<std::string> data, const std::string& name = "Shop",
                const std::string& alt = "Our shop") {
  MediaEdit m;
  m.id = kImage;
  m.name = name;
  m.alt = alt;
  m.data = std::move(data);
  return m;
}

// An edit of the home page video with its current name "Intro" and no alt.
MediaEdit video(std::optional<std::string> data) {
  MediaEdit m;
  m.id = kVideo;
  m.name = "Intro";
  m.data = std::move(data);
  return m;
}

// library=true adds a new photo to the store's Media under `id` instead of replacing a page snip.
// The name "New <id>" and alt "Alt <id>" let the tests check which record was stored.
MediaEdit library(const std::string& id, const std::string& file) {
  MediaEdit m;
  m.library = true;
  m.id = id;
  m.name = "New " + id;
  m.alt = "Alt " + id;
  m.data = photo_bytes(file);
  return m;
}

// The stored record and file must equal a direct Process of the same upload. The published project
// must carry the file as a /media/ asset.
TEST(MediaSave, ReplacesAnImage) {
  Fixture f;
  PageEdit e = f.page("/");
  e.media = {image(photo_bytes("grayscale_300x200.jpg"), "Front", "The front door")};
  auto st = f.save_page(e);
  ASSERT_TRUE(st) << st.error().message();
  snips::Entry img = entry(f.content(), kImage);
  ASSERT_TRUE(img.Image);
  auto want = photo::Process(photo_bytes("grayscale_300x200.jpg"), "Front", "The front door");
  ASSERT_TRUE(want);
  EXPECT_EQ(*img.Image, want->photo);
  EXPECT_EQ(f.read("plim/media/" + img.Image->File), want->bytes);
  ASSERT_EQ(f.published.size(), 1u);
  EXPECT_TRUE(f.published[0]->asset_data.contains("/media/" + img.Image->File));
  // The private runtime entries are kept out of version control once media is stored.
  EXPECT_NE(f.read(".gitignore").find("/plim/runtime/"), std::string::npos);
}

// With no data, the File stays the same and only the name and alt change.
TEST(MediaSave, RenamesAnImageWithoutAFile) {
  Fixture f;
  const std::string file = entry(f.content(), kImage).Image->File;
  PageEdit e = f.page("/");
  e.media = {image(std::nullopt, "Renamed", "New text")};
  ASSERT_TRUE(f.save_page(e));
  snips::Entry img = entry(f.content(), kImage);
  EXPECT_EQ(img.Image->File, file);
  EXPECT_EQ(img.Image->Name, "Renamed");
  EXPECT_EQ(img.Image->Alt, "New text");
}

// The video record must equal Inspect's facts, plus the given name. The poster is stored with an
// empty name and alt, and the published project lists the video by its /media/ path.
TEST(MediaSave, ReplacesAVideoAndItsPoster) {
  Fixture f;
  PageEdit e = f.page("/");
  MediaEdit m = video(video_bytes("h264_main_aac_faststart.mp4"));
  m.name = "Tour";
  m.poster_data = photo_bytes("tiny_1x1.png");
  e.media = {m};
  auto st = f.save_page(e);
  ASSERT_TRUE(st) << st.error().message();
  snips::Entry v = entry(f.content(), kVideo);
  std::string bytes = video_bytes("h264_main_aac_faststart.mp4");
  video::BytesReader reader(bytes);
  auto facts = video::Inspect(reader, static_cast<int64_t>(bytes.size()));
  ASSERT_TRUE(facts);
  EXPECT_EQ(static_cast<const video::Metadata&>(*v.Video), *facts);
  EXPECT_EQ(v.Video->Name, "Tour");
  EXPECT_EQ(f.read("plim/media/" + facts->File), bytes);
  ASSERT_TRUE(v.Poster);
  EXPECT_EQ(v.Poster->Name, "");
  EXPECT_EQ(v.Poster->Alt, "");
  EXPECT_TRUE(f.published[0]->videos.contains("/media/" + facts->File));

  // Removing the poster keeps the video.
  PageEdit clear = f.page("/");
  MediaEdit c = video(std::nullopt);
  c.name = "Tour";
  c.clear_poster = true;
  clear.media = {c};
  ASSERT_TRUE(f.save_page(clear));
  v = entry(f.content(), kVideo);
  EXPECT_FALSE(v.Poster);
  EXPECT_EQ(v.Video->File, facts->File);
}

// The new library photo and the item that refers to it arrive in the same save. The item's photo
// field keeps the new ID.
TEST(MediaSave, AddsACollectionPhotoChosenByAnItem) {
  Fixture f;
  PageEdit e = f.page("/team");
  e.media = {library("Pnew000001", "grayscale_300x200.jpg")};
  e.multisnips["team"] = std::vector<snips::MultiItem>{
      {kAnn, {{"name", "Ann"}, {"bio", "<p>Bakes</p>"}, {"photo", "Pnew000001"}}}};
  auto st = f.save_page(e);
  ASSERT_TRUE(st) << st.error().message();
  snips::Store s = f.content();
  ASSERT_TRUE(s.Media.contains("Pnew000001"));
  EXPECT_EQ(s.Media.at("Pnew000001")->Name, "New Pnew000001");
  EXPECT_EQ(s.Media.at("Pnew000001")->Alt, "Alt Pnew000001");
  EXPECT_EQ(s.Pages.at("/team")->Multis.at("team")->at(0).Fields.at("photo"), "Pnew000001");
  EXPECT_FALSE(f.read("plim/media/" + s.Media.at("Pnew000001")->File).empty());
}

// Two library IDs with identical bytes get the same File, and the media folder grows by exactly
// one entry.
TEST(MediaSave, SamePhotoTwiceStoresOneFile) {
  Fixture f;
  const size_t before = media_files(f);
  PageEdit e = f.page("/team");
  e.media = {library("Pnew000001", "palette_400x300.png"),
             library("Pnew000002", "palette_400x300.png")};
  e.multisnips["team"] = std::vector<snips::MultiItem>{
      {kAnn, {{"name", "Ann"}, {"bio", "b"}, {"photo", "Pnew000001"}}},
      {kBob, {{"name", "Bob"}, {"bio", "b"}, {"photo", "Pnew000002"}}}};
  auto st = f.save_page(e);
  ASSERT_TRUE(st) << st.error().message();
  snips::Store s = f.content();
  EXPECT_EQ(s.Media.at("Pnew000001")->File, s.Media.at("Pnew000002")->File);
  EXPECT_EQ(media_files(f), before + 1);
}

// Puts other bytes at the very name Process would choose for this upload. The save must refuse
// rather than overwrite, leaving content, theme and that file as they were.
TEST(MediaSave, DifferentBytesUnderAnExistingNameAreRefused) {
  Fixture f;
  auto want = photo::Process(photo_bytes("grayscale_300x200.jpg"), "Shop", "Our shop");
  ASSERT_TRUE(want);
  f.write("plim/media/" + want->photo.File, "not the photo");
  const std::string before = f.files();
  PageEdit e = f.page("/");
  e.media = {image(photo_bytes("grayscale_300x200.jpg"))};
  auto st = f.save_page(e);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "immutable media file differs");
  EXPECT_EQ(f.files(), before);
  EXPECT_EQ(f.read("plim/media/" + want->photo.File), "not the photo");
}

// A file of `size` bytes that takes no disk space.
void sparse_file(const std::string& path, off_t size) {
  std::ofstream(path, std::ios::binary).flush();
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

// The filler ends in .mp4, so it counts with the videos. Existing videos plus filler come to
// kMaxVideoStorageBytes - 1000, so the new video no longer fits. The refusal is a media validation
// error, and a photo save still succeeds afterwards.
TEST(MediaSave, VideoBudgetIsFullWhilePhotosStillFit) {
  Fixture f;
  const std::string media_dir = f.root() + "/plim/media";
  int64_t videos = 0;
  for (const auto& e : std::filesystem::directory_iterator(media_dir)) {
    if (e.path().extension() == ".mp4") videos += static_cast<int64_t>(e.file_size());
  }
  sparse_file(media_dir + "/" + std::string(64, 'f') + ".mp4",
              sitemedia::kMaxVideoStorageBytes - videos - 1000);
  const std::string before = f.files();

  PageEdit e = f.page("/");
  e.media = {video(video_bytes("h264_high_aac_faststart.mp4"))};
  auto st = f.save_page(e);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "Media storage is full (64 MiB). Ask your developer to archive unused files.");
  EXPECT_NE(as_media_validation_error(st.error()), nullptr);
  EXPECT_EQ(f.files(), before);

  e = f.page("/");
  e.media = {image(photo_bytes("grayscale_300x200.jpg"))};
  auto photo = f.save_page(e);
  EXPECT_TRUE(photo) << photo.error().message();
}

// filler.bin is not an .mp4, so it counts as photo storage, leaving 100 bytes below
// kMaxPhotoStorageBytes. The photo is refused while a video still fits.
TEST(MediaSave, PhotoBudgetIsSeparateFromVideos) {
  Fixture f;
  const std::string media_dir = f.root() + "/plim/media";
  int64_t photos = 0;
  for (const auto& e : std::filesystem::directory_iterator(media_dir)) {
    if (e.path().extension() != ".mp4") photos += static_cast<int64_t>(e.file_size());
  }
  sparse_file(media_dir + "/filler.bin", sitemedia::kMaxPhotoStorageBytes - photos - 100);
  PageEdit e = f.page("/");
  e.media = {image(photo_bytes("grayscale_300x200.jpg"))};
  auto st = f.save_page(e);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "Media storage is full (64 MiB). Ask your developer to archive unused files.");
  e = f.page("/");
  e.media = {video(video_bytes("h264_high_aac_faststart.mp4"))};
  auto v = f.save_page(e);
  EXPECT_TRUE(v) << v.error().message();
}

// A save that fails after storing its media leaves the file, unreferenced, and writes no
// content; the same upload later reuses the file.
TEST(MediaSave, FailedSaveKeepsItsMediaFileUnreferenced) {
  // The headline is inline, so the block paragraph fails the save after the photo was stored. The
  // processed file stays, content and theme do not change, and the retry's image refers to that
  // same file.
  Fixture f;
  auto want = photo::Process(photo_bytes("grayscale_300x200.jpg"), "Shop", "Our shop");
  ASSERT_TRUE(want);
  const std::string before = f.files();
  PageEdit e = f.page("/");
  e.media = {image(photo_bytes("grayscale_300x200.jpg"))};
  e.changes = std::vector<ContentEdit>{{kHeadline, "<p>block</p>"}};
  auto st = f.save_page(e);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "this region accepts inline formatting only");
  EXPECT_EQ(f.files(), before);
  EXPECT_EQ(f.read("plim/media/" + want->photo.File), want->bytes);

  e = f.page("/");
  e.media = {image(photo_bytes("grayscale_300x200.jpg"))};
  ASSERT_TRUE(f.save_page(e));
  EXPECT_EQ(entry(f.content(), kImage).Image->File, want->photo.File);
}

// A save processes its uploads before it takes the editing lock: while an upload is being
// processed, another holder (a reload, another save) gets the lock.
TEST(MediaSave, ProcessesUploadsWithoutHoldingTheEditingLock) {
  // The hook runs once per processing step, for the photo, the video and its poster. Each time it
  // waits on another thread that tries the editing mutex without blocking, so lock_taken counting
  // 3 shows the lock was free at every step. The hook is cleared afterwards.
  Fixture f;
  PageEdit e = f.page("/");
  MediaEdit tour = video(video_bytes("h264_main_aac_faststart.mp4"));
  tour.poster_data = photo_bytes("tiny_1x1.png");
  e.media = {image(photo_bytes("grayscale_300x200.jpg")), tour};
  int steps = 0;
  int lock_taken = 0;
  set_media_step_hook([&] {
    ++steps;
    bool got = std::async(std::launch::async, [] {
                 std::unique_lock held(extract::editing_mutex(), std::try_to_lock);
                 return held.owns_lock();
               }).get();
    if (got) ++lock_taken;
  });
  auto st = f.save_page(e);
  set_media_step_hook(nullptr);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(steps, 3);  // the photo, the video, the poster
  EXPECT_EQ(lock_taken, 3);
  auto want = photo::Process(photo_bytes("grayscale_300x200.jpg"), "Shop", "Our shop");
  ASSERT_TRUE(want);
  EXPECT_EQ(*entry(f.content(), kImage).Image, want->photo);
  EXPECT_EQ(f.read("plim/media/" + want->photo.File), want->bytes);
  snips::Entry v = entry(f.content(), kVideo);
  ASSERT_TRUE(v.Poster);
  EXPECT_EQ(v.Video->Name, "Intro");
}

// Processing early changes no refusal: a save the lock's checks refuse is refused as before,
// and an upload of the wrong kind for its snip gets the message it always got.
TEST(MediaSave, RefusalsStayTheSameWithUploadsProcessedEarly) {
  // The expected message for a photo sent as a video is whatever Inspect reports for the JPEG, not
  // a fixed string.
  const std::string jpeg = photo_bytes("grayscale_300x200.jpg");
  const std::string mp4 = video_bytes("h264_main_aac_faststart.mp4");
  video::BytesReader reader(jpeg);
  auto jpeg_as_video = video::Inspect(reader, static_cast<int64_t>(jpeg.size()));
  ASSERT_FALSE(jpeg_as_video);
  struct Case {
    std::string name;
    MediaEdit change;
    bool stale;
    std::string want;
  } cases[] = {
      {"stale version", image("not a photo"), true, "content changed since opening this form"},
      {"a video for an image", image(mp4), false, "choose a JPEG or PNG photo"},
      {"a photo for a video", video(jpeg), false, jpeg_as_video.error().message()},
      {"not a photo", image("not a photo"), false, "choose a JPEG or PNG photo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::string before = f.files();
    PageEdit e = f.page("/");
    // An all-zero version is stale. In this case the refusal is the version message even though
    // the upload is also not a photo.
    if (c.stale) e.version = std::string(64, '0');
    e.media = {c.change};
    auto st = f.save_page(e);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.want);
    EXPECT_EQ(f.files(), before);
  }
}

}  // namespace
}  // namespace plim::editstore::testing
