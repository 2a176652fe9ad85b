/*
 * Tests validateSamples, which checks an stbl box's sample tables (sizes, chunk mapping, chunk
 * offsets, timing) against the body of a media data box. Tables encodes one track's tables as an
 * stbl buffer, and each case changes one field, so a single rule decides that case's result.
 * TableShapes passes hand-built stbl bodies to reach the errors for malformed, duplicate, missing
 * and oversized boxes. An empty message means the tables were accepted.
 */
#include "video/samples.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "mp4_bytes.h"

namespace plim::video {
namespace {

using namespace testing;

// The tables of one track; each test case changes one of them.
struct Tables {
  // Zero means a per-sample size list. Any other value is a shared sample size, with the count
  // fixed at 3 and no list written.
  uint32_t constant = 0;
  // 60 bytes in total across three samples.
  std::vector<uint32_t> sizes{10, 20, 30};
  // Entries are {first chunk, samples per chunk, description}: chunk 1 holds the 10- and 20-byte
  // samples (1000 to 1030), and chunk 2 holds the 30-byte one (1030 to 1060).
  std::vector<std::vector<uint32_t>> mapping{{1, 2, 1},
                                             {2, 1, 1}};  // first chunk, samples, description
  std::vector<uint64_t> offsets{1000, 1030};
  bool co64 = false;
  // Pairs of {sample count, delta}, here three samples of 512.
  std::vector<std::pair<uint32_t, uint32_t>> timing{{3, 512}};

  [[nodiscard]] std::string stbl() const {
    std::string stsz = u32(constant) + u32(constant ? 3 : sizes.size());
    if (constant == 0) {
      for (uint32_t s : sizes) stsz += u32(s);
    }
    std::string stsc = u32(mapping.size());
    for (const auto& e : mapping) stsc += u32(e[0]) + u32(e[1]) + u32(e[2]);
    std::string stco = u32(offsets.size());
    // Without co64, offsets are truncated to 32 bits.
    for (uint64_t o : offsets) stco += co64 ? u64(o) : u32(static_cast<uint32_t>(o));
    std::string stts = u32(timing.size());
    for (auto [count, delta] : timing) stts += u32(count) + u32(delta);
    // The tables are not in the usual stsd/stts/stsc/stsz/stco order and there is no stsd. The
    // valid case shows validateSamples accepts this.
    return box("stbl", full_box("stsz", 0, 0, stsz) + full_box("stsc", 0, 0, stsc) +
                           full_box(co64 ? "co64" : "stco", 0, 0, stco) +
                           full_box("stts", 0, 0, stts));
  }
};

// The media data box the offsets point into: body from 1000 to 2000.
const Box kMdat{"mdat", 992, 1000, 2000};

// As with kMdat, the stbl Box starts at 0, with its body running from 8 to the end of the buffer.
std::string check(const Tables& t) {
  std::string bytes = t.stbl();
  BytesReader r(bytes);
  auto st = validateSamples(r, Box{"stbl", 0, 8, bytes.size()}, kMdat);
  return st ? "" : st.error().message();
}

TEST(Samples, Tables) {
  struct Case {
    const char* name;
    void (*edit)(Tables&);
    std::string want;
  } cases[] = {
      {"valid", [](Tables&) {}, ""},
      {"constant size", [](Tables& t) { t.constant = 7; }, ""},
      {"64-bit offsets", [](Tables& t) { t.co64 = true; }, ""},
      {"chunk ends exactly at the end of mdat",
       [](Tables& t) {
         // Chunk 2's 30 bytes then end at 2000, the last byte of the mdat body.
         t.offsets = {1000, 1970};
       },
       ""},
      {"chunk past the end of mdat",
       [](Tables& t) {
         // 1971 + 30 = 2001, one byte past the body.
         t.offsets = {1000, 1971};
       },
       "MP4 samples fall outside media data"},
      {"chunk before the mdat body",
       [](Tables& t) {
         // 996 lies inside the mdat header, which ends at 1000.
         t.offsets = {996, 1030};
       },
       "MP4 samples fall outside media data"},
      {"64-bit offset far away",
       [](Tables& t) {
         t.co64 = true;
         // 0xffffffffffffff00 + 30 wraps past 2^64 to a small number. The expected error shows the
         // wrapped end is not accepted.
         t.offsets = {1000, 0xffffffffffffff00ull};
       },
       "MP4 samples fall outside media data"},
      {"empty sample",
       [](Tables& t) {
         // A zero-sized sample is refused even though the totals still fit.
         t.sizes = {10, 0, 30};
       },
       "empty MP4 sample"},
      {"timing covers fewer samples",
       [](Tables& t) {
         // stts covers 2 samples while stsz has 3.
         t.timing = {{2, 512}};
       },
       "MP4 timing sample count mismatch"},
      {"timing in two entries",
       [](Tables& t) {
         // 1 + 2 = 3 samples, so split entries are accepted.
         t.timing = {{1, 512}, {2, 256}};
       },
       ""},
      {"zero timing delta",
       [](Tables& t) {
         t.timing = {{3, 0}};
       },
       "invalid MP4 sample timing"},
      {"no timing entries", [](Tables& t) { t.timing = {}; }, "invalid MP4 sample timing"},
      {"chunks map more samples",
       [](Tables& t) {
         // With one entry, every chunk holds 2 samples, so 2 chunks map 4 samples against 3 sizes.
         t.mapping = {{1, 2, 1}};
       },
       "invalid MP4 sample mapping"},
      {"chunks map fewer samples",
       [](Tables& t) {
         // Every chunk holds 1 sample, so 2 chunks map only 2 of the 3 samples.
         t.mapping = {{1, 1, 1}};
       },
       "MP4 sample count mismatch"},
      {"first mapping not chunk 1",
       [](Tables& t) {
         // The mapping must begin at chunk 1.
         t.mapping = {{2, 3, 1}};
       },
       "invalid MP4 chunk mapping"},
      {"mapping past the chunks",
       [](Tables& t) {
         // Chunk 3 does not exist when there are only 2 offsets.
         t.mapping = {{1, 2, 1}, {3, 1, 1}};
       },
       "invalid MP4 chunk mapping"},
      {"mapping not increasing",
       [](Tables& t) {
         // First-chunk numbers must strictly increase, and a repeated 1 is refused.
         t.mapping = {{1, 2, 1}, {1, 1, 1}};
       },
       "invalid MP4 chunk mapping"},
      {"second description",
       [](Tables& t) {
         // Only description 1 is accepted.
         t.mapping = {{1, 2, 1}, {2, 1, 2}};
       },
       "invalid MP4 chunk mapping"},
      {"zero samples per chunk",
       [](Tables& t) {
         // A run of chunks holding zero samples is refused.
         t.mapping = {{1, 0, 1}};
       },
       "invalid MP4 chunk mapping"},
      {"no chunk offsets", [](Tables& t) { t.offsets = {}; }, "invalid MP4 chunk offsets"},
      {"no samples", [](Tables& t) { t.sizes = {}; }, "invalid MP4 sample count"},
  };
  for (const auto& c : cases) {
    Tables t;
    c.edit(t);
    EXPECT_EQ(check(t), c.want) << c.name;
  }
}

// Hand-built stbl bodies reach the errors for table shape and presence, which Tables cannot
// express.
TEST(Samples, TableShapes) {
  // A valid stsc of one entry (chunk 1, 1 sample, description 1) and a valid stco of one offset,
  // 1000, used to get past earlier checks.
  std::string good_stsc = full_box("stsc", 0, 0, u32(1) + u32(1) + u32(1) + u32(1));
  std::string good_stco = full_box("stco", 0, 0, u32(1) + u32(1000));
  // "short stsz" is a plain box with an 8-byte body. The million-and-one case shows the sample
  // count limit is below 1000001. "a stray byte" gives one 12-byte entry plus one extra byte. A
  // 2097153-byte body is one byte over 2 MiB. When both chunk tables are missing, the message
  // names co64.
  struct Case {
    const char* name;
    std::string stbl_body, want;
  } cases[] = {
      {"short stsz", box("stsz", "12345678"), "invalid MP4 sample sizes"},
      {"stsz one entry short", full_box("stsz", 0, 0, u32(0) + u32(2) + u32(5)),
       "invalid MP4 sample count"},
      {"stsz claims a million and one", full_box("stsz", 0, 0, u32(1) + u32(1000001)),
       "invalid MP4 sample count"},
      {"two stsz",
       full_box("stsz", 0, 0, u32(1) + u32(1)) + full_box("stsz", 0, 0, u32(1) + u32(1)),
       "MP4 requires one stsz box"},
      {"stsc with a stray byte",
       full_box("stsz", 0, 0, u32(1) + u32(1)) +
           full_box("stsc", 0, 0, u32(1) + std::string(13, '\1')),
       "invalid MP4 chunk mapping"},
      {"neither stco nor co64", full_box("stsz", 0, 0, u32(1) + u32(1)) + good_stsc,
       "MP4 requires one co64 box"},
      {"stts missing", full_box("stsz", 0, 0, u32(1) + u32(1)) + good_stsc + good_stco,
       "MP4 requires one stts box"},
      {"stsz over 2 MiB", box("stsz", std::string(2097153, '\0')), "MP4 metadata is too large"},
  };
  for (const auto& c : cases) {
    // Each body is wrapped in an stbl header so its Box spans the whole buffer, as in check.
    std::string bytes = box("stbl", c.stbl_body);
    BytesReader r(bytes);
    auto st = validateSamples(r, Box{"stbl", 0, 8, bytes.size()}, kMdat);
    EXPECT_EQ(st ? "" : st.error().message(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace plim::video
