/*
 * Tests the MP4 box walker, single-child lookup, size-bounded body reads and WindowReader against
 * byte strings built with the helpers from mp4_bytes.h. `walk` turns each walk into one comparable
 * string, so the table cases can expect either box kinds, a count or an error message.
 * FailingReader checks that read errors from the reader reach the caller with their text
 * unchanged.
 */
#include "video/boxes.h"

#include <gtest/gtest.h>

#include "mp4_bytes.h"

namespace plim::video {
namespace {

using namespace testing;

// A reader whose every read fails, to show that read errors pass through unchanged.
class FailingReader final : public Reader {
 public:
  Result<size_t> read_at(uint64_t, std::span<char>) const override { return fail("disk on fire"); }
};

// A non-positive `n` gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The kinds the walker lists, joined by ",", the count for long lists, or its error.
std::string walk(std::string_view bytes) {
  BytesReader r(bytes);
  // Walks the whole input, from offset 0 up to its length.
  auto list = boxes(r, 0, bytes.size());
  if (!list) return list.error().message();
  // Long lists collapse to a count, so the 10000-box case compares "10000 boxes" instead of a huge
  // joined string.
  if (list->size() > 3) return std::to_string(list->size()) + " boxes";
  std::string out;
  for (const Box& b : *list) out += (out.empty() ? "" : ",") + b.kind;
  return out;
}

// The cases pin the walker's limits: 10000 boxes pass and 10001 fail; seven trailing bytes are too
// few for an 8-byte header; a size of 0 makes the last box run to the end of the range, and a
// 64-bit size with its top bit set is rejected as oversized rather than truncated.
TEST(Boxes, Walker) {
  struct Case {
    const char* name;
    std::string bytes, want;
  } cases[] = {
      {"empty range", "", ""},
      {"plain boxes", box("ftyp", "isom") + box("free", ""), "ftyp,free"},
      {"64-bit size", large_box("mdat", "abc") + box("free", ""), "mdat,free"},
      {"size 0 runs to the end", box("moov", "") + u32(0) + "mdat" + "xyz", "moov,mdat"},
      {"10000 boxes", repeat(box("free", ""), 10000), "10000 boxes"},
      {"10001 boxes", repeat(box("free", ""), 10001), "invalid MP4 box structure"},
      {"7 bytes left over", box("free", "") + "1234567", "invalid MP4 box structure"},
      {"size past the end", u32(100) + "free" + "abc", "truncated MP4 box"},
      {"size below the header", u32(4) + "free" + "abcd", "truncated MP4 box"},
      {"64-bit size without room", u32(1) + "mdat" + "abcd", "truncated MP4 box"},
      {"64-bit size below its header", u32(1) + "mdat" + u64(8), "truncated MP4 box"},
      {"64-bit size with top bit", u32(1) + "mdat" + u64(0x8000000000000010ull),
       "oversized MP4 box"},
  };
  for (const auto& c : cases) EXPECT_EQ(walk(c.bytes), c.want) << c.name;
}

// The ftyp box is 8 + 4 = 12 bytes, so mdat starts at 12; its 64-bit header is 16 bytes, putting
// the body at 28, and the 3-byte body ends at 31.
TEST(Boxes, OffsetsOfBothHeaderForms) {
  std::string bytes = box("ftyp", "isom") + large_box("mdat", "abc");
  BytesReader r(bytes);
  auto list = boxes(r, 0, bytes.size());
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].start, 12u);
  EXPECT_EQ((*list)[1].body, 28u);
  EXPECT_EQ((*list)[1].end, 31u);
}

TEST(Boxes, OneChildOfAKind) {
  std::string bytes = box("trak", box("mdia", "") + box("udta", "") + box("udta", ""));
  BytesReader r(bytes);
  // The trak's children start right after its 8-byte header, so the first child, mdia, starts at
  // 8.
  Box trak{"trak", 0, 8, bytes.size()};
  auto mdia = one(r, trak, "mdia");
  ASSERT_TRUE(mdia) << mdia.error().message();
  EXPECT_EQ(mdia->start, 8u);
  // Two children of a kind and none at all fail with the same message.
  EXPECT_EQ(one(r, trak, "udta").error().message(), "MP4 requires one udta box");
  EXPECT_EQ(one(r, trak, "minf").error().message(), "MP4 requires one minf box");
}

TEST(Boxes, ContentsAreBounded) {
  std::string bytes = box("hdlr", "0123456789");
  BytesReader r(bytes);
  Box b{"hdlr", 0, 8, bytes.size()};
  // A 10-byte body passes a limit of exactly 10 and fails one of 9.
  EXPECT_EQ(*contents(r, b, 10), "0123456789");
  EXPECT_EQ(contents(r, b, 9).error().message(), "MP4 metadata is too large");
  // A body that claims more than the reader holds: the limit is checked first, then the
  // short read is an error rather than a short result.
  Box past{"hdlr", 0, 8, 1u << 30};
  EXPECT_EQ(contents(r, past, 1024).error().message(), "MP4 metadata is too large");
  Box longer{"hdlr", 0, 8, 40};
  EXPECT_EQ(contents(r, longer, 1024).error().message(), "unexpected EOF");
}

TEST(Boxes, ReadErrorsPassThrough) {
  FailingReader r;
  EXPECT_EQ(boxes(r, 0, 100).error().message(), "disk on fire");
  EXPECT_EQ(contents(r, Box{"x", 0, 8, 20}, 100).error().message(), "disk on fire");
}

// The table shows that only reads lying wholly inside bytes 2..5 are served from memory: 4+4
// overlaps the window yet returns the base's "4567", and 8+4 is a short read of the two bytes
// left.
TEST(Boxes, WindowReaderServesItsRangeFromMemory) {
  std::string file = "0123456789";
  BytesReader base(file);
  WindowReader r(base, 2, "abcd");  // stands in for bytes 2..5
  struct Case {
    uint64_t offset;
    size_t n;
    std::string want;
  } cases[] = {{2, 4, "abcd"}, {3, 2, "bc"},   {6, 0, ""},
               {0, 3, "012"},  {4, 4, "4567"}, {8, 4, "89"}};
  for (const auto& c : cases) {
    // Prefilling with '?' and cutting to the returned count checks that exactly `*got` bytes were
    // written.
    std::string out(c.n, '?');
    auto got = r.read_at(c.offset, std::span<char>(out.data(), out.size()));
    ASSERT_TRUE(got);
    EXPECT_EQ(out.substr(0, *got), c.want) << c.offset << "+" << c.n;
  }
}

}  // namespace
}  // namespace plim::video
