/*
 * Tests bringing a photo into a site's managed library and how loading a project checks and
 * publishes that library. ImportFixture pairs a site folder that holds a real JPEG with an empty
 * snips store. Each import turns a seed path into a processed file under plim/media and a Photo
 * record under a new key in store.Media, and reserves that key in `used`. LoadFixture goes the
 * other way: it writes the store to plim/snips.json and loads the site, so that records and stored
 * files must agree. team_processed() is the expected result both fixtures are compared against.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "base/encoding.h"
#include "fsafe/root.h"
#include "photo/process.h"
#include "site/load.h"
#include "sitemedia/photos.h"
#include "snips/store.h"
#include "support/read_file.h"
#include "support/site_folder.h"

namespace plim::sitemedia {
namespace {

namespace fs = std::filesystem;
using plim::testing::Files;
using plim::testing::read_file;
using plim::testing::SiteFolder;
using plim::testing::TempDir;

// 64 × 1024 × 1024 bytes; the storage tests size their files around this limit.
constexpr size_t k64MiB = 67108864;

std::string test_photo(const std::string& name) {
  return read_file(PLIM_SHARED_DIR "/testdata/photos/generated/" + name);
}

// Read once and kept for all tests.
const std::string& team_jpg() {
  static const std::string bytes = test_photo("exif_II_orientation_6.jpg");
  return bytes;
}

// What importing team_jpg() stores.
const photo::Processed& team_processed() {
  // Processed from the same bytes and name an import uses, so its File name and bytes are what an
  // import is expected to write.
  static const photo::Processed p = *photo::Process(team_jpg(), "team.jpg", "");
  return p;
}

// A site folder with site/images/team.jpg.
struct ImportFixture {
  SiteFolder site{
      Files{{".plim.config.json", R"({"app": {}})"}, {"site/images/team.jpg", team_jpg()}}};
  // Members are initialised in declaration order, so site must come before root, which opens
  // site.root().
  fsafe::Root root = *fsafe::Root::open(site.root());
  snips::Store store = snips::empty_store();
  std::set<std::string> used;

  Result<std::string> import(std::string_view seed, std::string_view alt = "Our team") {
    return import_photo(root, seed, alt, store, used);
  }
  [[nodiscard]] std::string path(std::string_view rel) const {
    return site.root() + "/" + std::string(rel);
  }
  // Creates the parent directories and an empty file, then extends the file to `size`; only the
  // size matters to the limit checks.
  void sized_file(std::string_view rel, size_t size) const {
    fs::create_directories(fs::path(path(rel)).parent_path());
    std::ofstream(path(rel)).close();
    fs::resize_file(path(rel), size);  // sparse: the size is what counts
  }
};

// Success maps to "", so passing and failing cases share one EXPECT_EQ.
std::string error_of(const Result<std::string>& r) { return r ? "" : r.error().message(); }

TEST(ImportPhoto, StoresTheProcessedPhotoAndALibraryRecord) {
  ImportFixture f;
  auto key = f.import("/images/team.jpg");
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_TRUE(photo::valid_library_key(*key));
  EXPECT_TRUE(f.used.contains(*key));
  const auto& rec = f.store.Media.at(*key);
  const auto& want = team_processed().photo;
  // The record keeps the processed file name, the seed's base name, the alt text and the processed
  // dimensions.
  EXPECT_EQ(*rec, (photo::Photo{want.File, "team.jpg", "Our team", 640, 480}));
  EXPECT_EQ(read_file(f.path("plim/media/" + want.File)), team_processed().bytes);
  // The umask can only be read by setting it, so it is set to 0 and restored at once. With a mask
  // of 022 the media directory must be 0755.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(f.path("plim/media").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755 & ~mask);
}

// The seed with and without its leading slash names the same file. The same file with the same alt
// reuses the key, while a new alt gets a new key that points at the same stored file, so
// plim/media holds one file.
TEST(ImportPhoto, ReusesARecordWithTheSameFileAndAlt) {
  ImportFixture f;
  auto a = f.import("images/team.jpg");
  auto b = f.import("/images/team.jpg");
  auto c = f.import("/images/team.jpg", "Another text");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *c);
  EXPECT_EQ(f.store.Media.at(*a)->File, f.store.Media.at(*c)->File);
  EXPECT_EQ(std::distance(fs::directory_iterator(f.path("plim/media")), fs::directory_iterator()),
            1);
}

// Each case starts from a fresh fixture, runs its optional prepare step, and expects the exact
// message, or "" for success.
TEST(ImportPhoto, Errors) {
  struct Case {
    std::string what, seed, err;
    void (*prepare)(ImportFixture&);
  } cases[] = {
      {"query string", "/images/team.jpg?v=2", "photo seed must use a local JPEG/PNG path",
       nullptr},
      {"URL", "https://example.com/a.jpg", "photo seed must use a local JPEG/PNG path", nullptr},
      {"fragment", "/a.jpg#x", "photo seed must use a local JPEG/PNG path", nullptr},
      {"backslash", "\\images\\team.jpg", "photo seed must use a local JPEG/PNG path", nullptr},
      {"outside site/", "/../.plim.config.json", "invalid site path: \"site/../.plim.config.json\"",
       nullptr},
      {"not an image", "/notes.txt", "choose a JPEG or PNG photo",
       [](ImportFixture& f) { f.site.tmp().write("my-site/site/notes.txt", "hello"); }},
      {"seed over 8 MiB", "/big.jpg", "file exceeds size limit: site/big.jpg",
       [](ImportFixture& f) { f.sized_file("site/big.jpg", photo::kMaxPhotoBytes + 1); }},
      {"seed is a link", "/link.jpg", "not a regular file (symlinks unsupported): site/link.jpg",
       [](ImportFixture& f) {
         fs::create_symlink(f.path("site/images/team.jpg"), f.path("site/link.jpg"));
       }},
      {"media directory is a link", "/images/team.jpg", "not a real directory: plim/media",
       [](ImportFixture& f) {
         fs::create_directories(f.path("elsewhere"));
         fs::create_directories(f.path("plim"));
         fs::create_directory_symlink(f.path("elsewhere"), f.path("plim/media"));
       }},
      {"library full", "/images/team.jpg", "photo library is full",
       [](ImportFixture& f) {
         // Fills the library with 100 records, keyed "kaaaaaa100" to "kaaaaaa199", which is enough
         // for the next import to be refused.
         for (int i = 0; i < 100; ++i) {
           f.store.Media["k" + std::string(6, 'a') + std::to_string(100 + i)] =
               std::make_shared<photo::Photo>(
                   photo::Photo{std::string(64, 'a') + ".png", "x", "", 1, 1});
         }
       }},
      {"storage full", "/images/team.jpg", "photo storage exceeds 64 MiB",
       [](ImportFixture& f) {
         // old.jpg is 64 MiB minus the new file's size plus one, so storing the import would
         // exceed the limit by exactly one byte.
         f.sized_file("plim/media/old.jpg", k64MiB - team_processed().bytes.size() + 1);
       }},
      {"stored file edited", "/images/team.jpg", "photo checksum mismatch",
       [](ImportFixture& f) {
         // A file already stored under the processed name but holding other bytes is refused
         // rather than reused.
         f.site.tmp().write("my-site/plim/media/" + team_processed().photo.File, "edited");
       }},
  };
  for (const auto& c : cases) {
    ImportFixture f;
    if (c.prepare) c.prepare(f);
    EXPECT_EQ(error_of(f.import(c.seed)), c.err) << c.what;
  }
}

TEST(ImportPhoto, VideosDoNotCountAsPhotoStorage) {
  ImportFixture f;
  // A 64 MiB .mp4 alone would exceed the limit if it counted. other.png plus the import comes to
  // exactly 64 MiB, which is allowed, so only a total above 64 MiB is refused.
  f.sized_file("plim/media/" + std::string(64, 'c') + ".mp4", k64MiB);
  f.sized_file("plim/media/other.png", k64MiB - team_processed().bytes.size());
  EXPECT_EQ(error_of(f.import("/images/team.jpg")), "");
}

// Importing a photo whose file is already stored writes nothing new, so the stored copy must
// not be counted twice against the storage limit.
TEST(ImportPhoto, AStoredPhotoIsNotCountedTwice) {
  ImportFixture f;
  const auto& p = team_processed();
  f.site.tmp().write("my-site/plim/media/" + p.photo.File, p.bytes);
  // With s the photo's size, other.png is 64 MiB − 2s + 1. Counting the stored copy once gives 64
  // MiB − s + 1, which fits. Counting it again for the import would give 64 MiB + 1.
  f.sized_file("plim/media/other.png", k64MiB - 2 * p.bytes.size() + 1);
  EXPECT_EQ(error_of(f.import("/images/team.jpg")), "");
}

// A source whose every ID starts with a digit until `letter_after` draws have been made.
snips::RandomSource digits_first(int letter_after) {
  // Each ID takes 10 bytes. Byte 0 selects the first character, and bytes 1 and 2 follow the draw
  // number so that no two draws repeat. The counter is shared, so every copy of the callable keeps
  // counting from the same place.
  auto calls = std::make_shared<int>(0);
  return [calls, letter_after](std::span<uint8_t> out) -> Status {
    for (auto& b : out) {
      int draw = *calls / 10, pos = *calls % 10;
      ++*calls;
      if (pos == 0)
        b = static_cast<uint8_t>(draw >= letter_after ? 0 : 52);  // 'a' or '0'
      else if (pos == 1)
        b = static_cast<uint8_t>(draw % 52);
      else if (pos == 2)
        b = static_cast<uint8_t>(draw / 52 % 52);
      else
        b = 0;
    }
    return {};
  };
}

TEST(DrawLibraryKey, RedrawsUntilTheKeyStartsWithALetter) {
  std::set<std::string> used;
  // Draws 0 to 4 start with a digit and draw 5 starts with a letter, giving six draws that all
  // stay in `used`.
  auto key = draw_library_key(digits_first(5), used);
  ASSERT_TRUE(key);
  EXPECT_TRUE(photo::valid_library_key(*key));
  EXPECT_EQ(used.size(), 6u);  // every draw stays reserved

  used.clear();
  // No draw ever starts with a letter, so `used` ends with 128 keys: the function gives up after
  // 128 attempts.
  auto none = draw_library_key(digits_first(1000), used);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "could not allocate photo ID");
  EXPECT_EQ(used.size(), 128u);
}

// read_photo accepts only a lowercase-hex name in a real directory. The cases cover a "../" name,
// an uppercase name, a symlinked directory, a regular file given as the directory, and a missing
// file, whose error names only the file.
TEST(ReadPhoto, Cases) {
  TempDir tmp;
  const auto& p = team_processed();
  tmp.write("media/" + p.photo.File, p.bytes);
  tmp.write("file", "x");
  fs::create_directory_symlink(tmp / "media", tmp / "linked");
  struct Case {
    std::string dir, name, err;
  } cases[] = {
      {tmp / "media", p.photo.File, ""},
      {tmp / "media", "../" + p.photo.File, "invalid photo filename"},
      {tmp / "media", std::string(64, 'A') + ".jpg", "invalid photo filename"},
      {tmp / "linked", p.photo.File, "photo directory is not a real directory"},
      {tmp / "file", p.photo.File, "photo directory is not a real directory"},
      {tmp / "media", std::string(64, 'a') + ".png",
       "lstat " + std::string(64, 'a') + ".png: no such file or directory"},
  };
  for (const auto& c : cases) {
    auto got = read_photo(c.dir, c.name);
    EXPECT_EQ(error_of(got), c.err) << c.dir << " " << c.name;
    if (got) {
      EXPECT_EQ(*got, p.bytes);
    }
  }
}

TEST(ManagedMediaRoot, IsTheMediaDirectoryBesideTheContentFile) {
  // The media directory sits beside the content file and keeps its relative or absolute form.
  EXPECT_EQ(managed_media_root("/srv/site/plim/snips.json"), "/srv/site/plim/media");
  EXPECT_EQ(managed_media_root("plim/snips.json"), "plim/media");
  EXPECT_EQ(managed_media_root("snips.json"), "media");
}

// A site whose content holds the given photos in its library.
struct LoadFixture {
  SiteFolder site{Files{{".plim.config.json", R"({"app": {}})"},
                        {"site/main.layout.html", "{slot}"},
                        {"site/index.html", "<p>Home</p>"}}};
  snips::Store store = snips::empty_store();

  void add(const std::string& key, photo::Photo photo) {
    store.Media[key] = std::make_shared<photo::Photo>(std::move(photo));
  }
  void store_file(const std::string& name, const std::string& bytes) const {
    site.tmp().write("my-site/plim/media/" + name, bytes);
  }
  // The current store is written out before every load, so records added after construction take
  // effect.
  Result<std::shared_ptr<const site::Project>> load() const {
    site.tmp().write("my-site/plim/snips.json", store.Bytes());
    return site::load(site.root());
  }
};

std::string load_error(const LoadFixture& f) {
  auto p = f.load();
  return p ? "" : p.error().message();
}

// Two library records and one archived entry share a single file, which is published once, at
// /media/<File>, with its bytes.
TEST(LoadMedia, PublishesEachPhotoOnce) {
  LoadFixture f;
  const auto& p = team_processed();
  f.add("aTeam00001", p.photo);
  f.add("aTeam00002",
        photo::Photo{p.photo.File, "other.jpg", "Other", p.photo.Width, p.photo.Height});
  snips::Entry archived{"", "", "image", std::make_shared<photo::Photo>(p.photo), nullptr, nullptr};
  f.store.Archive["abcdefghij"] = archived;
  f.store_file(p.photo.File, p.bytes);
  auto project = f.load();
  ASSERT_TRUE(project) << project.error().message();
  const std::string route = "/media/" + p.photo.File;
  EXPECT_EQ((*project)->assets.at(route), "plim/media/" + p.photo.File);
  EXPECT_EQ((*project)->asset_data.at(route), p.bytes);
}

// Loading checks each record against its file's checksum and against the dimensions, 480 high
// here, so a record claiming 481 is refused, even when another record of the same file agrees.
TEST(LoadMedia, Errors) {
  const auto& p = team_processed();
  photo::Photo wrong_size = p.photo;
  wrong_size.Height = 481;
  struct Case {
    std::string what;
    std::vector<photo::Photo> photos;
    std::string stored, err;
  } cases[] = {
      {"edited file", {p.photo}, "edited", "photo checksum mismatch"},
      {"record of another size", {wrong_size}, p.bytes, "photo metadata mismatch"},
      {"second record of the same file disagrees",
       {p.photo, wrong_size},
       p.bytes,
       "photo metadata mismatch"},
  };
  for (const auto& c : cases) {
    LoadFixture f;
    for (size_t i = 0; i < c.photos.size(); ++i)
      f.add("aPhoto000" + std::to_string(i), c.photos[i]);
    f.store_file(p.photo.File, c.stored);
    EXPECT_EQ(load_error(f), c.err) << c.what;
  }
}

// Without plim/media the error gives the directory's full path. Once the directory exists, the
// missing photo is named by its file name alone.
TEST(LoadMedia, MissingFiles) {
  const auto& p = team_processed();
  LoadFixture f;
  f.add("aPhoto0001", p.photo);
  EXPECT_EQ(load_error(f),
            "photo library: lstat " + f.site.root() + "/plim/media: no such file or directory");
  f.store_file("other.png", "x");
  EXPECT_EQ(load_error(f), "photo library: lstat " + p.photo.File + ": no such file or directory");
}

TEST(LoadMedia, ContentWithoutPhotosNeedsNoMediaDirectory) {
  LoadFixture f;
  EXPECT_EQ(load_error(f), "");
}

// JPEG bytes padded after the end of the image: valid for the byte check, any size.
std::string padded_jpeg(size_t size, char fill) {
  // Resizing pads past the end of the image, so the bytes still pass the byte check at any size.
  std::string b = team_processed().bytes;
  b.resize(size, fill);
  return b;
}

// Each of nine files is within the per-photo limit, with a different fill so that the names
// differ. Eight are kMaxPhotoBytes and one is 8 bytes less, and together they exceed 64 MiB.
TEST(LoadMedia, RefusesMoreThan64MiBOfPhotos) {
  LoadFixture f;
  for (int i = 0; i < 9; ++i) {
    std::string bytes =
        padded_jpeg(photo::kMaxPhotoBytes - (i == 8 ? 8 : 0), static_cast<char>('a' + i));
    // The name is the SHA-256 of the bytes, so every file passes its checksum and only the total
    // is refused.
    photo::Photo photo{sha256_hex(bytes) + ".jpg", "p.jpg", "", 640, 480};
    f.store_file(photo.File, bytes);
    f.add("aPhoto000" + std::to_string(i), photo);
  }
  EXPECT_EQ(load_error(f), "photo library exceeds 64 MiB");
}

}  // namespace
}  // namespace plim::sitemedia
