/*
 * Tests the fsafe layer: path validation, bounded reads and atomic writes through an opened Root,
 * exclusive locks, and .gitignore setup for session files. Reads and writes resolve each path
 * component under the Root and refuse symlinks, non-directories and special files with distinct
 * messages. lock_root and lock_development return a lock held until release() is called; the
 * development lock lives under TMPDIR. ignore_session_files appends the session entries once and
 * creates plim/runtime with mode 0700.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fsafe/files.h"
#include "fsafe/ignore.h"
#include "fsafe/lock.h"
#include "support/temp_dir.h"

namespace plim::fsafe {
namespace {

using plim::testing::TempDir;

// A valid path is "." or relative slash-separated names with no empty, "." or ".." component,
// backslash or NUL. So "./a" and "a/" fail, while names starting with a dot pass.
TEST(PathCheck, Table) {
  struct Case {
    std::string path;
    bool ok;
  } cases[] = {
      {".", true},     {"a", true},       {"a/b.html", true}, {"", false},
      {"/a", false},   {"a/", false},     {"a//b", false},    {"a/./b", false},
      {"../a", false}, {"a/..", false},   {"a\\b", false},    {std::string("a\0b", 3), false},
      {"./a", false},  {".hidden", true},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_path(c.path), c.ok) << c.path;
  EXPECT_EQ(check_path("../x").error().message(), R"(invalid site path: "../x")");
}

// The limit is inclusive: 1000 bytes read under a 1000 limit and are refused under 999.
TEST(ReadFileBounded, LimitIsInclusive) {
  TempDir d;
  d.write("f", std::string(1000, 'x'));
  auto root = Root::open(d.path());
  ASSERT_TRUE(root);
  EXPECT_EQ(read_file_bounded(*root, "f", 1000)->size(), 1000u);
  EXPECT_EQ(read_file_bounded(*root, "f", 999).error().message(), "file exceeds size limit: f");
}

// truncate makes sparse files of kSiteFileLimit and kSiteFileLimit + 1 bytes without writing data;
// the two-argument call uses kSiteFileLimit as its default limit.
TEST(ReadFileBounded, SiteLimitOneByteOver) {
  TempDir d;
  // Sparse files: the exact limit reads, one byte more is refused before reading.
  std::filesystem::create_directories(d / "big");
  d.write("big/exact", "");
  d.write("big/over", "");
  ASSERT_EQ(::truncate((d.path() + "/big/exact").c_str(), kSiteFileLimit), 0);
  ASSERT_EQ(::truncate((d.path() + "/big/over").c_str(), kSiteFileLimit + 1), 0);
  auto root = Root::open(d.path());
  auto exact = read_file_bounded(*root, "big/exact");
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ(exact->size(), kSiteFileLimit);
  EXPECT_EQ(read_file_bounded(*root, "big/over").error().message(),
            "file exceeds size limit: big/over");
}

// A symlinked directory or a file used as a directory gives "not a real directory"; a file symlink
// or a FIFO gives "not a regular file". A missing file is recognised with is_not_exist rather than
// by its message.
TEST(ReadFileBounded, RefusesLinksAndSpecialFiles) {
  TempDir d;
  d.write("real/x.html", "hi");
  d.write("f.txt", "hi");
  std::filesystem::create_directory_symlink(d / "real", d / "site");
  std::filesystem::create_symlink(d / "f.txt", d / "link.txt");
  ASSERT_EQ(::mkfifo((d.path() + "/fifo").c_str(), 0600), 0);
  auto root = Root::open(d.path());
  struct Case {
    std::string path, want;
  } cases[] = {
      {"site/x.html", "not a real directory: site"},
      {"link.txt", "not a regular file (symlinks unsupported): link.txt"},
      {"fifo", "not a regular file (symlinks unsupported): fifo"},
      {"f.txt/x", "not a real directory: f.txt"},
      {"../etc/passwd", R"(invalid site path: "../etc/passwd")"},
  };
  for (const auto& c : cases) {
    auto r = read_file_bounded(*root, c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().message(), c.want);
  }
  auto missing = read_file_bounded(*root, "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(is_not_exist(missing.error()));
}

// rfind with position 0 is a starts-with test; no entry may keep the ".plim-" prefix once both the
// replace and the create have finished.
TEST(WriteSiteFile, ReplacesAtomicallyAndLeavesNoTemporary) {
  TempDir d;
  d.write("a/f.json", "old");
  auto root = Root::open(d.path());
  ASSERT_TRUE(write_site_file(*root, "a/f.json", "new"));
  EXPECT_EQ(d.read("a/f.json"), "new");
  ASSERT_TRUE(write_site_file(*root, "a/g.json", "created"));
  EXPECT_EQ(d.read("a/g.json"), "created");
  for (const auto& e : std::filesystem::directory_iterator(d / "a")) {
    EXPECT_EQ(e.path().filename().string().rfind(".plim-", 0), std::string::npos) << e.path();
  }
}

// Both refused writes must leave the link, its target and the linked directory's contents
// untouched.
TEST(WriteSiteFile, RefusesLinkTargetsAndLinkedDirectories) {
  TempDir d;
  d.write("target.txt", "keep");
  d.write("real/x", "keep");
  std::filesystem::create_symlink(d / "target.txt", d / "f.txt");
  std::filesystem::create_directory_symlink(d / "real", d / "dir");
  auto root = Root::open(d.path());
  EXPECT_EQ(write_site_file(*root, "f.txt", "x").error().message(), "not a regular file: f.txt");
  EXPECT_TRUE(std::filesystem::is_symlink(d / "f.txt"));
  EXPECT_EQ(d.read("target.txt"), "keep");
  EXPECT_EQ(write_site_file(*root, "dir/x", "x").error().message(), "not a real directory: dir");
  EXPECT_EQ(d.read("real/x"), "keep");
}

// Mode 0500 makes the directory unwritable, so the replacement fails. Permissions are restored
// before the skip or the checks so that TempDir can remove the folder.
TEST(WriteSiteFile, FailedWriteKeepsOldFile) {
  TempDir d;
  d.write("ro/f", "old");
  ASSERT_EQ(::chmod((d.path() + "/ro").c_str(), 0500), 0);
  auto root = Root::open(d.path());
  auto st = write_site_file(*root, "ro/f", "new");
  ::chmod((d.path() + "/ro").c_str(), 0700);
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  EXPECT_FALSE(st);
  EXPECT_EQ(d.read("ro/f"), "old");
}

// A second lock on the same name is busy until the first is released. A directory at the lock path
// is rejected.
TEST(Lock, ExclusiveUntilReleased) {
  TempDir d;
  auto root = Root::open(d.path());
  auto first = lock_root(*root, "content.lock");
  ASSERT_TRUE(first);
  auto second = lock_root(*root, "content.lock");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "Content or deployment is busy. Please try again shortly.");
  first->release();
  EXPECT_TRUE(lock_root(*root, "content.lock"));
  std::filesystem::create_directory(d / "dirlock");
  EXPECT_EQ(lock_root(*root, "dirlock").error().message(), "invalid content lock");
}

// TMPDIR is pointed at tmp so the lock file lands there. Locking the same site through a symlink
// alias must find it busy; the lock path is tmp + "/plim-dev-" plus 64 and then 5 more characters.
TEST(LockDevelopment, SameFolderThroughALinkIsBusy) {
  TempDir site, tmp;
  std::filesystem::create_directory_symlink(site.path(), tmp / "alias");
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  auto first = lock_development(site.path());
  ASSERT_TRUE(first) << first.error().message();
  auto second = lock_development(tmp / "alias");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(),
            "stop plim dev or the other pull for this site, then retry: Content or deployment is "
            "busy. Please try again shortly.");
  auto path = development_lock_path(site.path());
  ASSERT_TRUE(path);
  EXPECT_EQ(path->rfind(tmp.path() + "/plim-dev-", 0), 0u);
  EXPECT_EQ(path->size(), tmp.path().size() + std::string("/plim-dev-").size() + 64 + 5);
  ::unsetenv("TMPDIR");
}

// Content without a final newline gets one before the entries. When both entries are already
// present, even with no final newline, the file is left alone. A folder with no .gitignore gets a
// leading newline, then the entries.
TEST(IgnoreSessionFiles, AppendsOnceAndKeepsExisting) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {"node_modules\n", "node_modules\n/plim/runtime/\n/plim/media/*.mp4\n"},
      {"node_modules", "node_modules\n/plim/runtime/\n/plim/media/*.mp4\n"},
      {"x\n/plim/runtime/\n/plim/media/*.mp4\n\n\n", "x\n/plim/runtime/\n/plim/media/*.mp4\n\n\n"},
      {"/plim/runtime/\n/plim/media/*.mp4", "/plim/runtime/\n/plim/media/*.mp4"},
  };
  for (const auto& c : cases) {
    TempDir d;
    d.write(".gitignore", c.before);
    ASSERT_TRUE(ignore_session_files(d.path()));
    EXPECT_EQ(d.read(".gitignore"), c.after) << c.before;
    struct stat st {};
    ASSERT_EQ(::stat((d.path() + "/plim/runtime").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  TempDir fresh;
  ASSERT_TRUE(ignore_session_files(fresh.path()));
  EXPECT_EQ(fresh.read(".gitignore"), "\n/plim/runtime/\n/plim/media/*.mp4\n");
}

}  // namespace
}  // namespace plim::fsafe
