/*
 * Checks the gzip and tar readers and the tar writer against byte streams built by the fixture's
 * gzip_bytes and tar_bytes helpers, comparing what comes back with the strings that went in. Tar
 * entries are read in order: TarReader::next yields each header, a TarEntryReader over the same
 * reader then yields that entry's data, and a successful but empty result from next marks the end.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "release/gzip.h"
#include "release/tar.h"

namespace plim::release {
namespace {

using plim::testing::CraftedEntry;
using plim::testing::gzip_bytes;
using plim::testing::tar_bytes;

// Decodes a whole gzip stream into a string by copying from a GzipReader layered over the input
// into a string sink; a failed copy returns its error, not the bytes read so far.
Result<std::string> gunzip(const std::string& bytes) {
  stream::StringReader in(bytes);
  GzipReader gz(in);
  std::string out;
  stream::StringWriter sink(out);
  auto n = stream::copy(gz, sink);
  if (!n) return fail(n.error());
  return out;
}

TEST(GzipTest, ConcatenatedMembersReadAsOneStream) {
  std::string big(300000, 'a');
  // Three members back to back, the middle one empty: it must neither end the stream early nor add
  // bytes, so the output is just the first and last payloads joined.
  auto out = gunzip(gzip_bytes(big) + gzip_bytes("") + gzip_bytes("tail"));
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, big + "tail");
}

TEST(GzipTest, EmptyInputIsNotAStream) {
  // Zero bytes are refused as a bad header rather than decoded as empty output.
  auto out = gunzip("");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "gzip: invalid header");
}

// Names of every length class read back exactly: plain, ustar prefix split, and PAX
// records on both sides of the length prefix gaining a digit.
TEST(TarTest, NamesRoundTrip) {
  std::vector<std::string> names = {
      "site/a.html",
      "site/" + std::string(95, 'n'),                       // exactly 100 bytes
      std::string(150, 'p') + "/" + std::string(100, 'n'),  // prefix 150, name 100
      std::string(156, 'p') + "/n",                         // prefix too long: PAX
      "site/" + std::string(101, 'n'),                      // last element too long: PAX
      "site/\xe2\x82\xac" + std::string(82, 'r'),           // not ASCII: a 99-byte record
      "site/\xe2\x82\xac" + std::string(83, 'r'),           // 101 bytes (100 cannot count itself)
  };
  std::vector<CraftedEntry> entries;
  // Each entry's data is the first three characters of its name, so every entry has size 3 and its
  // data shows which name it belongs to.
  for (const auto& n : names) entries.push_back({n, kTypeRegular, n.substr(0, 3)});
  std::string raw = tar_bytes(entries);
  stream::StringReader in(raw);
  TarReader tar(in);
  for (const auto& n : names) {
    auto h = tar.next();
    ASSERT_TRUE(h) << h.error().message();
    ASSERT_TRUE(*h);
    EXPECT_EQ((*h)->name, n);
    EXPECT_EQ((*h)->size, 3);
    std::string data(3, '\0');
    // Built after next so it reads the data of the entry whose header was just returned.
    TarEntryReader entry(tar);
    EXPECT_EQ(*stream::read_full(entry, data), 3U);
    EXPECT_EQ(data, n.substr(0, 3));
  }
  // Past the last entry next still succeeds, but holds no header.
  auto end = tar.next();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

// The first entry's 1000 bytes are never read, so next must skip them and the block padding (1000
// rounds up to 1024) before it can reach the header of site/b.
TEST(TarTest, UnreadDataIsSkippedAtNextEntry) {
  std::string raw =
      tar_bytes({{"site/a", kTypeRegular, std::string(1000, 'a')}, {"site/b", kTypeRegular, "b"}});
  stream::StringReader in(raw);
  TarReader tar(in);
  ASSERT_TRUE(*tar.next());
  auto b = tar.next();
  ASSERT_TRUE(b && *b);
  EXPECT_EQ((*b)->name, "site/b");
}

TEST(TarTest, WriterRefusesMoreOrLessDataThanTheHeaderSays) {
  std::string raw;
  stream::StringWriter sink(raw);
  TarWriter tar(sink);
  // The header declares 2 bytes, so writes are checked against that size.
  ASSERT_TRUE(tar.write_header({"site/a", kTypeRegular, 0644, 2}));
  // Three bytes exceed the declared 2 and are refused; the following write of "a" succeeds, so the
  // refused write used none of the budget, and close then reports the 1 byte still owed.
  EXPECT_FALSE(tar.write("abc"));
  ASSERT_TRUE(tar.write("a"));
  auto st = tar.close();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "tar: missed writing 1 bytes");
}

}  // namespace
}  // namespace plim::release
