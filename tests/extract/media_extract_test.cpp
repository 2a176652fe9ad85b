// Extracting authoring media snips on real photos and MP4 files, and the media an owner may
// replace on a page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <re2/re2.h>

#include "extract/extract.h"
#include "extract/media.h"
#include "site/load.h"
#include "site/snip_queries.h"
#include "snips/store.h"
#include "support/read_file.h"
#include "support/site_folder.h"

namespace plim::extract {
namespace {

using testing::Files;
using testing::read_file;
using testing::SiteFolder;

// Reads a file from the shared testdata directory under PLIM_SHARED_DIR.
std::string testdata(const std::string& rel) {
  return read_file(std::string(PLIM_SHARED_DIR) + "/testdata/" + rel);
}

// The test below expects a width of 300 from this photo.
const std::string kPhoto = "photos/generated/grayscale_300x200.jpg";
const std::string kVideo = "mp4/h264_baseline_aac_faststart.mp4";

// Every site carries the same media files, a refused GIF and an empty MP4 among them, and differs
// only in site/index.html.
struct MediaSite {
  explicit MediaSite(const std::string& page)
      : folder(Files{{".plim.config.json", R"({"app": {"site_name": "M"}})"},
                     {"site/index.html", page},
                     {"site/images/team.jpg", testdata(kPhoto)},
                     {"site/images/poster.png", testdata("photos/generated/tiny_1x1.png")},
                     {"site/images/a.gif", testdata("photos/generated/refused.gif")},
                     {"site/videos/intro.mp4", testdata(kVideo)},
                     {"site/videos/empty.mp4", ""}}) {}
  [[nodiscard]] std::string read(const std::string& rel) const {
    return folder.tmp().read("my-site/" + rel);
  }
  [[nodiscard]] snips::Store store() const {
    auto d = snips::Decode(read("plim/snips.json"));
    EXPECT_TRUE(d) << d.error().message();
    return d ? std::move(d->store) : snips::empty_store();
  }
  SiteFolder folder;
};

// Returns the ID of the first ".src" binding in the text, or an empty string when there is none.
std::string first_media_id(const std::string& text) {
  static const RE2 kSrc(R"(\{snip ([A-Za-z0-9]{10})\.src\})");
  std::string id;
  RE2::PartialMatch(text, kSrc, &id);
  return id;
}

// Two image regions point at the same photo, one by an absolute and one by a relative path.
TEST(MediaExtract, ImageSnipBecomesABindingAndAnImageEntry) {
  MediaSite s(
      "<p>x</p>\n<img snip class=\"round\" src=\"/images/team.jpg\" alt=\"Our team\">\n"
      "<img snip src=\"images/team.jpg\" alt=\"Our team\"/>");
  auto r = extract_snips(s.folder.root());
  ASSERT_TRUE(r) << r.error().message();
  std::string page = s.read("site/index.html");
  std::string id = first_media_id(page);
  ASSERT_FALSE(id.empty()) << page;
  // "<p>x</p>" has eight characters, so the search starting at 9 skips its newline and stops at
  // the one after the first image tag.
  EXPECT_EQ(page.substr(0, page.find('\n', 9)), "<p>x</p>\n<img class=\"round\" src=\"{snip " + id +
                                                    ".src}\" alt=\"{snip " + id + ".alt}\">");
  // The second tag keeps its self-closing "/>" form.
  EXPECT_NE(page.find(".alt}\"/>"), std::string::npos) << page;
  snips::Store store = s.store();
  auto index = store.Index();
  ASSERT_TRUE(index);
  ASSERT_EQ(index->size(), 2u);
  const snips::Entry& e = index->at(id);
  EXPECT_EQ(e.Type, "image");
  ASSERT_TRUE(e.Image);
  EXPECT_EQ(e.Image->Alt, "Our team");
  EXPECT_EQ(e.Image->Name, "team.jpg");
  EXPECT_EQ(e.Image->Width, 300);
  // Image entries keep their data inside the entry, leaving the store's separate media map empty.
  EXPECT_TRUE(store.Media.empty());
  // Both snips use one stored file.
  size_t photos = 0;
  // Both regions name one photo, so plim/media must hold a single stored file.
  for (const auto& f : std::filesystem::directory_iterator(s.folder.root() + "/plim/media"))
    photos += f.is_regular_file();
  EXPECT_EQ(photos, 1u);
  // The site loads and serves the photo; a second run changes nothing.
  auto p = site::load(s.folder.root());
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_TRUE((*p)->asset_data.contains("/media/" + e.Image->File));
  auto again = extract_snips(s.folder.root());
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_FALSE(*again);
  // Both image snips are listed as editable on "/".
  auto editable = site::editable_media(**p, "/");
  ASSERT_TRUE(editable) << editable.error().message();
  EXPECT_EQ(editable->size(), 2u);
  EXPECT_EQ(editable->at(id), "image");
}

TEST(MediaExtract, VideoSnipImportsTheVideoAndItsPoster) {
  MediaSite s(
      "<div><video snip src=\"/videos/intro.mp4\" poster=\"/images/poster.png\" "
      "controls></video></div>");
  auto r = extract_snips(s.folder.root());
  ASSERT_TRUE(r) << r.error().message();
  std::string page = s.read("site/index.html");
  std::string id = first_media_id(page);
  // The snip attribute goes away, remaining attributes stay first, and the src and poster bindings
  // follow them.
  EXPECT_EQ(page, "<div><video controls src=\"{snip " + id + ".src}\" poster=\"{snip " + id +
                      ".poster}\"></video></div>");
  auto index = s.store().Index();
  ASSERT_TRUE(index);
  const snips::Entry& e = index->at(id);
  EXPECT_EQ(e.Type, "video");
  ASSERT_TRUE(e.Video);
  EXPECT_EQ(e.Video->Name, "intro.mp4");
  EXPECT_TRUE(std::filesystem::exists(s.folder.root() + "/plim/media/" + e.Video->File));
  ASSERT_TRUE(e.Poster);
  // The imported poster gets an empty alt text.
  EXPECT_EQ(e.Poster->Alt, "");
  auto p = site::load(s.folder.root());
  ASSERT_TRUE(p) << p.error().message();
  auto editable = site::editable_media(**p, "/");
  ASSERT_TRUE(editable);
  EXPECT_EQ(*editable, (std::map<std::string, std::string>{{id, "video"}}));
}

// Each bad media region fails with its own message and leaves index.html as written.
TEST(MediaExtract, Errors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<img snip src=\"/images/team.jpg?v=2\">",
       "index.html:1: photo seed must use a local JPEG/PNG path"},
      {"<img snip src=\"/images/a.gif\">", "index.html:1: choose a JPEG or PNG photo"},
      {"<video snip src=\"https://x/v.mp4\"></video>",
       "index.html:1: video seed requires a local optimized MP4"},
      {"<video snip src=\"/videos/empty.mp4\"></video>",
       "index.html:1: choose an optimized MP4 up to 25 MiB"},
      {"<video snip src=\"/images/team.jpg\"></video>", "index.html:1: truncated MP4 box"},
      {"<video snip src=\"/videos/big.mp4\"></video>",
       "index.html:1: file exceeds size limit: site/videos/big.mp4"},
      {"<p>a</p>\n<img snip src=\"{snip a7Km2pQ9xB.src}\" alt=\"{snip a7Km2pQ9xB.alt}\">",
       "index.html:2: remove redundant snip attribute from media binding"},
  };
  for (const auto& [page, error] : cases) {
    MediaSite s(page);
    // Only this case writes the big file, 26214401 bytes, one byte past 25 MiB (26214400).
    if (page.find("big.mp4") != std::string::npos) {
      std::ofstream(s.folder.root() + "/site/videos/big.mp4") << std::string(26214401, 'x');
    }
    auto r = extract_snips(s.folder.root());
    ASSERT_FALSE(r) << page;
    EXPECT_EQ(r.error().message(), error) << page;
    EXPECT_EQ(s.read("site/index.html"), page);
  }
}

// An image reached through a partial rendered inside a form on the page is extracted but not
// offered as editable; an unknown route is an error.
TEST(MediaExtract, EditableMediaLeavesOutFormsOfThePage) {
  MediaSite s("<form>{render pic}</form>");
  s.folder.tmp().write("my-site/site/_pic.html", "<img snip src=\"/images/team.jpg\" alt=\"A\">");
  auto r = extract_snips(s.folder.root());
  ASSERT_TRUE(r) << r.error().message();
  auto p = site::load(s.folder.root());
  ASSERT_TRUE(p) << p.error().message();
  auto editable = site::editable_media(**p, "/");
  ASSERT_TRUE(editable);
  EXPECT_TRUE(editable->empty());
  auto unknown = site::editable_media(**p, "/missing");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unknown page");
}

}  // namespace
}  // namespace plim::extract
