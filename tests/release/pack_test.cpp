/*
 * Tests pack, which turns a site folder into a gzip-compressed tar archive, and extract, which
 * unpacks one. The fixture's SetUp fixes the umask so modes read back do not depend on the process
 * running the tests, and pack_site returns the archive as a string. The tests cover which files
 * ship, the modes and content they get, the rewritten site config, entry order and zeroed header
 * fields, and a table of inputs that pack must refuse with an exact message.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "release/gzip.h"
#include "release/release.h"
#include "release/tar.h"
#include "support/temp_dir.h"

namespace plim::release {
namespace {

using plim::testing::TempDir;
namespace fs = std::filesystem;

// Every path below `dir` with its permission bits and, for files, its content.
std::map<std::string, std::pair<unsigned, std::string>> tree(const std::string& dir) {
  // Uses lstat so a symlink is recorded as itself rather than followed; the mode is masked to its
  // low 12 bits, which hold the permission bits along with setuid, setgid and sticky, and only
  // regular files get their content read.
  std::map<std::string, std::pair<unsigned, std::string>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string rel = fs::relative(e.path(), dir).string();
    std::string content = S_ISREG(st.st_mode) ? plim::testing::read_file(e.path().string()) : "";
    out[rel] = {static_cast<unsigned>(st.st_mode & 07777), content};
  }
  return out;
}

class PackTest : public ::testing::Test {
 protected:
  // A fixed umask of 022 keeps files and folders created during extraction at the 0644 and 0755
  // the expected tree lists; TearDown restores the previous mask.
  void SetUp() override { old_mask_ = ::umask(022); }
  void TearDown() override { ::umask(old_mask_); }

  // Packs the site folder into a string, returning pack's error unchanged if it fails.
  Result<std::string> pack_site() {
    std::string out;
    stream::StringWriter sink(out);
    auto st = pack(site.path(), sink);
    if (!st) return fail(st.error());
    return out;
  }

  // site is the folder that gets packed and dest the folder the archive is extracted into.
  TempDir site;
  TempDir dest;
  mode_t old_mask_ = 0;
};

TEST_F(PackTest, PackThenExtractReproducesShippedFilesWithModes) {
  std::string long_dir(120, 'd');
  std::string very_long(90, 'x');
  std::string deep = "site/" + very_long + "/" + very_long + "/" + very_long + "/page.html";
  // The config is rewritten on the way out: the want table below shows the deploy key gone and the
  // rest printed with two-space indentation and a final newline.
  site.write(".plim.config.json", R"({"deploy":{"branches":{}},"app":{"name":"Demo"},"b":[1, 2]})");
  site.write("site/index.html", "<h1>home</h1>");
  site.write("site/css/theme.css", std::string(70000, 'c'));
  site.write("site/" + long_dir + "/p.html", "long");  // needs the ustar prefix field
  site.write(deep, "deep");                            // needs a PAX path record
  site.write("site/caf\xc3\xa9.html", "utf8");         // not ASCII: PAX as well
  site.write("site/empty.txt", "");
  site.write("plim/snips.json", "{}\n");
  site.write("mailers/welcome.email.html", "hi");
  // Not shipped: private, hidden and documentation paths.
  site.write("README.md", "docs");
  site.write(".env", "RESEND_API_KEY=x");
  site.write("plim/runtime/sessions.json", "{}");
  site.write("site/.hidden", "h");
  // An empty folder is still shipped, as site/emptydir in the expected tree shows.
  fs::create_directories(site / "site/emptydir");
  ::chmod((site / "site/index.html").c_str(), 0600);  // shipped as 0644 whatever it is here

  auto archive = pack_site();
  ASSERT_TRUE(archive) << archive.error().message();
  stream::StringReader in(*archive);
  // extract is handed the archive exactly as pack wrote it, gzip layer included.
  auto st = extract(in, dest.path());
  ASSERT_TRUE(st) << st.error().message();

  using Tree = std::map<std::string, std::pair<unsigned, std::string>>;
  // Files come out as 0644 and folders as 0755, whatever their modes in the source; plim is
  // present for snips.json while plim/runtime is absent, and the three nested very_long folders
  // appear as entries of their own.
  Tree want = {
      {".plim.config.json",
       {0644,
        "{\n  \"app\": {\n    \"name\": \"Demo\"\n  },\n  \"b\": [\n    1,\n    2\n  ]\n}\n"}},
      {"mailers", {0755, ""}},
      {"mailers/welcome.email.html", {0644, "hi"}},
      {"plim", {0755, ""}},
      {"plim/snips.json", {0644, "{}\n"}},
      {"site", {0755, ""}},
      {"site/caf\xc3\xa9.html", {0644, "utf8"}},
      {"site/css", {0755, ""}},
      {"site/css/theme.css", {0644, std::string(70000, 'c')}},
      {"site/" + long_dir, {0755, ""}},
      {"site/" + long_dir + "/p.html", {0644, "long"}},
      {"site/" + very_long, {0755, ""}},
      {"site/" + very_long + "/" + very_long, {0755, ""}},
      {"site/" + very_long + "/" + very_long + "/" + very_long, {0755, ""}},
      {deep, {0644, "deep"}},
      {"site/empty.txt", {0644, ""}},
      {"site/emptydir", {0755, ""}},
      {"site/index.html", {0644, "<h1>home</h1>"}},
  };
  EXPECT_EQ(tree(dest.path()), want);
}

// The expected order puts a folder before its contents and sorts siblings by name, so site/a and
// its file precede site/b.html.
TEST_F(PackTest, EntriesAreInWalkOrderWithZeroOwnerAndTime) {
  site.write("site/b.html", "b");
  site.write("site/a/x.html", "x");
  auto archive = pack_site();
  ASSERT_TRUE(archive) << archive.error().message();
  stream::StringReader in(*archive);
  GzipReader gz(in);
  TarReader tar(gz);
  std::vector<std::string> names;
  for (;;) {
    auto h = tar.next();
    ASSERT_TRUE(h) << h.error().message();
    if (!*h) break;
    names.push_back((*h)->name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"site", "site/a", "site/a/x.html", "site/b.html"}));

  // The first header block, byte for byte in its numeric fields.
  std::string raw;
  stream::StringReader again(*archive);
  GzipReader gz2(again);
  raw.resize(512);
  ASSERT_EQ(*stream::read_full(gz2, raw), 512U);
  EXPECT_EQ(raw.substr(0, 5), std::string("site\0", 5));
  // In the ustar layout these offsets are the mode at 100, uid at 108, size at 124 and mtime at
  // 136; all but the mode are octal zero, and the type flag at 156 is '5' for a directory.
  EXPECT_EQ(raw.substr(100, 8), std::string("0000755\0", 8));
  EXPECT_EQ(raw.substr(108, 8), std::string("0000000\0", 8));
  EXPECT_EQ(raw.substr(124, 12), std::string("00000000000\0", 12));
  EXPECT_EQ(raw.substr(136, 12), std::string("00000000000\0", 12));
  EXPECT_EQ(raw[156], '5');
  EXPECT_EQ(raw.substr(257, 8), std::string("ustar\0"
                                            "00",
                                            8));
  // Offset 265 starts the 32-byte user name and 32-byte group name fields, so 64 zero bytes means
  // both are empty.
  EXPECT_EQ(raw.substr(265, 64), std::string(64, '\0'));  // no owner names
}

// One refusal case: label names the generated test, arrange builds the bad site, and message is
// the exact error pack must return.
struct PackRefusal {
  const char* label;
  void (*arrange)(const TempDir& site);
  const char* message;
};

// Deriving from PackTest gives every refusal case the same umask handling, temporary folders and
// pack_site helper.
class PackRefusalTest : public PackTest, public ::testing::WithParamInterface<PackRefusal> {};

TEST_P(PackRefusalTest, FailsWithMessage) {
  GetParam().arrange(site);
  auto archive = pack_site();
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error().message(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PackRefusalTest,
    ::testing::Values(PackRefusal{"SymlinkAtShippedPath",
                                  [](const TempDir& s) {
                                    s.write("site/index.html", "x");
                                    // A symlink at a path that would otherwise ship fails the pack
                                    // with the path relative to the site.
                                    fs::create_symlink("/etc/passwd", s / "site/passwd.html");
                                  },
                                  "symlink in release: site/passwd.html"},
                      PackRefusal{"SymlinkedTree",
                                  [](const TempDir& s) {
                                    // The whole site folder is itself a symlink, and is refused
                                    // before anything inside it is read.
                                    fs::create_directory_symlink("/etc", s / "site");
                                  },
                                  "symlink in release: site"},
                      PackRefusal{"Fifo",
                                  [](const TempDir& s) {
                                    // A FIFO is neither a regular file, a folder nor a symlink, so
                                    // it is reported as unsupported.
                                    s.write("site/index.html", "x");
                                    ::mkfifo((s / "site/pipe").c_str(), 0644);
                                  },
                                  "unsupported release file: site/pipe"},
                      PackRefusal{"ConfigOverOneMiB",
                                  [](const TempDir& s) {
                                    // The wrapper {"a":""} adds 8 bytes, so the file is 1048577
                                    // bytes, one more than 1 MiB; the exactly-1-MiB case at the
                                    // end packs.
                                    s.write(".plim.config.json",
                                            "{\"a\":\"" + std::string(1048577 - 8, 'x') + "\"}");
                                  },
                                  "site config exceeds 1 MiB"},
                      PackRefusal{"ConfigNotAnObject",
                                  [](const TempDir& s) { s.write(".plim.config.json", "[]"); },
                                  ".plim.config.json must be a valid object"},
                      PackRefusal{"TooManyEntries",
                                  [](const TempDir& s) {
                                    // Counting the site folder too, this makes 10001 entries, one
                                    // over the limit.
                                    for (int i = 0; i < 10000; ++i) {
                                      fs::create_directories(s / ("site/d" + std::to_string(i)));
                                    }
                                  },
                                  "release exceeds 10000 entries"},
                      PackRefusal{"ContentOver256MiB",
                                  [](const TempDir& s) {
                                    // A sparse file: the size counts, no disk is used.
                                    s.write("site/a.bin", "");
                                    // 268435457 bytes is 256 MiB plus one.
                                    ASSERT_EQ(::truncate((s / "site/a.bin").c_str(), 268435457), 0);
                                  },
                                  "release exceeds 256 MiB"}),
    [](const auto& info) { return std::string(info.param.label); });

// Symlinks inside node_modules and plim/runtime do not fail the pack, so those excluded paths are
// dropped before the symlink refusal is applied.
TEST_F(PackTest, SymlinkInsideExcludedFolderIsIgnored) {
  site.write("site/index.html", "x");
  fs::create_directories(site / "node_modules");
  fs::create_symlink("/etc/passwd", site / "node_modules/link");
  fs::create_directories(site / "plim/runtime");
  fs::create_symlink("/etc", site / "plim/runtime/link");
  auto archive = pack_site();
  EXPECT_TRUE(archive) << archive.error().message();
}

TEST_F(PackTest, ConfigOfExactlyOneMiBPacks) {
  // 6 bytes of prefix, 1048568 x's and a 2-byte suffix total exactly 1048576, so the size limit is
  // inclusive.
  site.write(".plim.config.json", "{\"a\":\"" + std::string(1048576 - 8, 'x') + "\"}");
  auto archive = pack_site();
  EXPECT_TRUE(archive) << archive.error().message();
}

}  // namespace
}  // namespace plim::release
