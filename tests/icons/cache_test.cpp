// The icon cache files: their exact form (against the package and the starter site's
// pre-filled icons), reading them back, and the checks on the cache folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "fsafe/root.h"
#include "icons/cache.h"
#include "icons/name.h"
#include "icons/sanitize.h"
#include "support/icon_cdn.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace plim::icons {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

// Reading LICENSE from the package folder that the bootstrap script installs gives an empty string
// when the folder is absent, so the test stops here instead of comparing the licence against
// nothing.
TEST(IconCache, LicenceIsThePackagesLicence) {
  std::string licence = read_file(testing::lucide_package_dir() + "/LICENSE");
  ASSERT_FALSE(licence.empty()) << "run scripts/bootstrap (npm ci in tests/icons)";
  // Trailing white space, such as the file's final newline, is trimmed first, so lucide_licence()
  // is expected to hold the text without it.
  while (!licence.empty() && std::isspace(static_cast<unsigned char>(licence.back())))
    licence.pop_back();
  EXPECT_EQ(lucide_licence(), licence);
}

TEST(IconCache, FilesMatchTheStarterSitesIcons) {
  for (const char* name :
       {"align-center", "align-left", "align-right", "link", "list-ordered", "list"}) {
    // Each starter icon must equal the package SVG run through sanitize_icon and wrapped by
    // cache_file, byte for byte, so a change to either function or to the package shows up here as
    // a mismatch with the starter files.
    auto body = sanitize_icon(read_file(testing::lucide_package_dir() + "/icons/" + name + ".svg"));
    ASSERT_TRUE(body) << name;
    std::string file = cache_file(*body);
    EXPECT_EQ(file, read_file(std::string(PLIM_SOURCE_DIR) + "/starter/files/plim/icons/" + name +
                              ".svg"))
        << name;
    // The search starts at offset 4 to skip the opening "<!--". The first "--" after that must be
    // the start of the closing "-->" line, so the licence text holds no "--", which would end or
    // break the XML comment early.
    EXPECT_EQ(file.find("--", 4), file.find("\n-->\n") + 1) << "only the closing -->";
  }
}

struct Site {
  TempDir tmp;
  // The fixture opens a root on a freshly made temporary folder and dereferences the result,
  // relying on the open succeeding for that folder.
  fsafe::Root root = *fsafe::Root::open(tmp.path());
};

TEST(IconCache, ReadBack) {
  Site s;
  // Nothing is cached yet, so the read gives the missing kind of error: as_missing recognises it
  // and it carries the requested name.
  auto missing = read_cached_icon(s.root, "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            R"(icon "x" is not cached; run plim dev to download it into plim/icons/)");
  ASSERT_NE(as_missing(missing.error()), nullptr);
  EXPECT_EQ(as_missing(missing.error())->name, "x");

  std::string body = R"(<path d="M1 1"></path>)";
  s.tmp.write("plim/icons/ok.svg", cache_file(body));
  // value_or("?") turns a failed read into "?" so the comparison fails with a readable value
  // instead of aborting.
  EXPECT_EQ(read_cached_icon(s.root, "ok").value_or("?"), body);
  // A name with no file, read beside a cached one, still gives the missing kind named after what
  // was asked.
  EXPECT_EQ(as_missing(read_cached_icon(s.root, "other").error())->name, "other");

  struct Case {
    std::string name, text, error;
  } cases[] = {
      {"edited", cache_file("<text>hi</text>"),
       R"(cached icon "edited": unsupported SVG element "text")"},
      {"styled", cache_file(R"(<path d="M1 1" style="x"></path>)"),
       R"(cached icon "styled": unsupported SVG attribute "style")"},
      {"big", std::string(65537, ' '),
       R"(cached icon "big": file exceeds size limit: plim/icons/big.svg)"},
  };
  // Each file here exists but is refused for its content or its size. Such errors are not the
  // missing kind, so as_missing gives null. The message names the icon, and the size error also
  // gives the relative path; 65537 bytes is one byte over the 65536 limit that other messages
  // quote.
  for (const auto& c : cases) {
    s.tmp.write("plim/icons/" + c.name + ".svg", c.text);
    auto r = read_cached_icon(s.root, c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_EQ(as_missing(r.error()), nullptr);
  }

  // A link in the cache is never followed, even to a valid icon.
  fs::create_symlink(s.tmp / "plim/icons/ok.svg", s.tmp / "plim/icons/linked.svg");
  auto linked = read_cached_icon(s.root, "linked");
  ASSERT_FALSE(linked);
  // The message gives the link's own path inside the cache, not the path it points to.
  EXPECT_EQ(
      linked.error().message(),
      R"(cached icon "linked": not a regular file (symlinks unsupported): plim/icons/linked.svg)");
}

TEST(IconCache, WritesCreateTheFolders) {
  Site s;
  // Neither plim nor plim/icons exists before this write, so the write has to create both folders.
  ASSERT_TRUE(write_cache_file(s.root, "x", "file"));
  EXPECT_EQ(s.tmp.read("plim/icons/x.svg"), "file");
  for (const char* dir : {"plim", "plim/icons"}) {
    struct stat st {};
    ASSERT_EQ(::lstat((s.tmp / dir).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 0022 selects the group and other write bits; neither may be set on a created
    // folder.
    EXPECT_EQ(st.st_mode & 0022, 0u) << dir;
  }
  // Writing the same name again replaces the earlier content.
  ASSERT_TRUE(write_cache_file(s.root, "x", "again"));
  EXPECT_EQ(s.tmp.read("plim/icons/x.svg"), "again");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(s.tmp / "plim/icons")) entries++;
  // Exactly one entry after two writes shows that the replacing write left no temporary file
  // beside x.svg.
  EXPECT_EQ(entries, 1) << "no temporary file left";
}

// Each case damages the folder layout before the first write, and the write must refuse it. A
// plain file at plim/icons gives the same symlink message as a link does.
TEST(IconCache, FolderMustBeRealDirectories) {
  struct Case {
    std::string what;
    std::function<void(const TempDir&)> make;
    std::string error;
  } cases[] = {
      {"plim is a link",
       [](const TempDir& t) {
         fs::create_directories(t / "elsewhere");
         fs::create_directory_symlink(t / "elsewhere", t / "plim");
       },
       "icon cache directory must not be a symlink: plim"},
      {"icons is a link",
       [](const TempDir& t) {
         fs::create_directories(t / "plim");
         fs::create_directories(t / "elsewhere");
         fs::create_directory_symlink(t / "elsewhere", t / "plim/icons");
       },
       "icon cache directory must not be a symlink: plim/icons"},
      {"icons is a file", [](const TempDir& t) { t.write("plim/icons", "x"); },
       "icon cache directory must not be a symlink: plim/icons"},
  };
  for (const auto& c : cases) {
    Site s;
    // Every case gets its own Site, so the layout built by one case cannot affect the next.
    c.make(s.tmp);
    auto st = write_cache_file(s.root, "x", "file");
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error().message(), c.error) << c.what;
    // No x.svg appears under the link target, so the refusal came before anything was written
    // through the link.
    EXPECT_FALSE(fs::exists(s.tmp / "elsewhere/x.svg")) << c.what;
  }
}

}  // namespace
}  // namespace plim::icons
