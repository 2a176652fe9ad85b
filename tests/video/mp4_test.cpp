/*
 * Tests Inspect, which reads an MP4 through a Reader of a given length and returns its Metadata (a
 * name made of the SHA-256 hex digest plus ".mp4", the byte size, width, height and duration in
 * seconds) or an error message. Inputs come from the shared manifest, the fuzz seed corpus and
 * files built box by box with the mp4_bytes helpers. Mini and with_video_timing derive variants
 * from the baseline clip. describe folds either outcome into one string so that every check is a
 * single string comparison. ShrunkReader and BrokenReader drive the read-failure paths.
 */
#include "video/mp4.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "base/encoding.h"
#include "mp4_bytes.h"
#include "video/boxes.h"

namespace plim::video {
namespace {

using namespace testing;

// Holds manifest.json and the MP4 files it lists.
const std::string kDir = PLIM_SHARED_DIR "/testdata/mp4/";

// Success gives "File Size WxH Duration", for example "<64 hex>.mp4 1234 16x16 2"; failure gives
// "error: " plus the message.
std::string describe(const Result<Metadata>& m) {
  if (!m) return "error: " + m.error().message();
  return fmt::format("{} {} {}x{} {}", m->File, m->Size, m->Width, m->Height, m->Duration);
}

// The string length is passed as the total size, so Inspect sees exactly the bytes given.
Result<Metadata> inspect_bytes(std::string_view bytes) {
  return Inspect(BytesReader(bytes), bytes.size());
}

// Every file of the shared MP4 set, read both from memory and through a file descriptor.
TEST(Inspect, Manifest) {
  auto manifest = boost::json::parse(read_file(kDir + "manifest.json"));
  const auto& files = manifest.at("files").as_array();
  // Requiring at least 30 entries keeps an empty or cut-short manifest from passing with no checks
  // run.
  ASSERT_GE(files.size(), 30u);
  for (const auto& v : files) {
    const auto& f = v.as_object();
    std::string name(f.at("file").as_string());
    const auto& expected = f.at("expected").as_object();
    std::string bytes = read_file(kDir + name);
    // Confirms the file on disk is the one the manifest describes before its result is trusted.
    ASSERT_EQ(bytes.size(), f.at("bytes").as_int64()) << name;

    std::string want;
    // For an "ok" entry, the expected Metadata is rebuilt and formatted with describe, so both
    // sides share one format. to_number accepts a duration stored in JSON as either an integer or
    // a double.
    if (expected.at("result").as_string() == "ok") {
      Metadata m{std::string(expected.at("File").as_string()), expected.at("Size").as_int64(),
                 static_cast<int>(expected.at("Width").as_int64()),
                 static_cast<int>(expected.at("Height").as_int64()),
                 expected.at("Duration").to_number<double>()};
      // Checks that the manifest's own name matches its digest, since the name is the digest plus
      // ".mp4".
      EXPECT_EQ(m.File, std::string(f.at("sha256").as_string()) + ".mp4") << name;
      want = describe(m);
    } else {
      want = "error: " + std::string(expected.at("error").as_string());
    }
    EXPECT_EQ(describe(inspect_bytes(bytes)), want) << name;

    // Runs the same file through a file descriptor, so the FileReader path must match the
    // in-memory result exactly.
    int fd = ::open((kDir + name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << name;
    EXPECT_EQ(describe(Inspect(FileReader(fd), bytes.size())), want) << name << " (file)";
    ::close(fd);
  }
}

// Re-reads the file on every call, so each caller may modify its own copy.
std::string baseline() { return read_file(kDir + "h264_baseline_aac_faststart.mp4"); }

// Appends a free box that brings the file to exactly `total` bytes.
std::string padded(std::string bytes, size_t total) {
  // The 8 is the free box header (4-byte size, 4-byte type), so total must be at least
  // bytes.size() + 8. For example, 1000 bytes padded to 1100 gives a 92-byte body and a 100-byte
  // box.
  size_t body = total - bytes.size() - 8;
  return bytes + box("free", std::string(body, '\0'));
}

// The fuzzing seeds: minimal files built box by box from the rules alone.
TEST(Inspect, MinimalFiles) {
  for (const char* name : {"video_only.mp4", "video_audio.mp4"}) {
    std::string bytes = read_file(std::string(PLIM_SOURCE_DIR "/fuzz/corpus/mp4_file/") + name);
    auto m = inspect_bytes(bytes);
    ASSERT_TRUE(m) << name << ": " << m.error().message();
    // Each seed is 16x16 and lasts 2 seconds.
    EXPECT_EQ(describe(m), fmt::format("{}.mp4 {} 16x16 2", sha256_hex(bytes), bytes.size()))
        << name;
  }
}

TEST(Inspect, SizeLimit) {
  // 26214400 is 25 × 1024 × 1024. A file of exactly 25 MiB is accepted, one more byte is refused,
  // and so is an empty input, with the same message.
  std::string at_limit = padded(baseline(), 26214400);
  auto m = inspect_bytes(at_limit);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->Size, 26214400);
  EXPECT_EQ(m->File, sha256_hex(at_limit) + ".mp4");
  EXPECT_EQ(describe(inspect_bytes(padded(baseline(), 26214401))),
            "error: choose an optimized MP4 up to 25 MiB");
  EXPECT_EQ(describe(inspect_bytes("")), "error: choose an optimized MP4 up to 25 MiB");
}

// The name depends only on the content, so two inspections of the same bytes agree.
TEST(Inspect, SameBytesSameFile) {
  auto a = inspect_bytes(baseline());
  auto b = inspect_bytes(baseline());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->File, b->File);
}

// Rewrites the time scale and duration of the video track's version-0 media header.
std::string with_video_timing(std::string bytes, uint32_t scale, uint32_t duration) {
  // find takes the first "mdhd". From the type field, +4 skips the type and +12 skips the
  // version/flags, creation and modification words of a version-0 header, so the 8 replaced bytes
  // are the time scale and the duration.
  size_t at = bytes.find("mdhd");  // ffmpeg writes the video track first
  bytes.replace(at + 4 + 12, 8, u32(scale) + u32(duration));
  return bytes;
}

TEST(Inspect, Duration) {
  // 2700000 / 90000 = 30 seconds.
  auto m = inspect_bytes(with_video_timing(baseline(), 90000, 2700000));
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->Duration, 30.0);
  // A zero scale or a zero duration is refused rather than divided through.
  EXPECT_EQ(describe(inspect_bytes(with_video_timing(baseline(), 0, 2700000))),
            "error: invalid video duration");
  EXPECT_EQ(describe(inspect_bytes(with_video_timing(baseline(), 90000, 0))),
            "error: invalid video duration");
}

TEST(Inspect, Layouts) {
  // Major brand isom, minor version 512, compatible brands isom and avc1.
  std::string ftyp = box("ftyp", std::string("isom") + u32(512) + "isomavc1");
  // In the size cases a free box adds 8 header bytes, so a 2097145-byte body makes a moov body of
  // 2097153, one byte over 2 MiB, while 2097144 makes exactly 2097152. That case is accepted and
  // only fails later for lack of tracks. "qt  isomqt  " holds isom only in the minor-version slot,
  // and "isom12345" is 9 bytes.
  struct Case {
    const char* name;
    std::string bytes, want;
  } cases[] = {
      {"moov over 2 MiB",
       ftyp + box("moov", box("free", std::string(2097145, '\0'))) + box("mdat", "x"),
       "MP4 metadata exceeds 2 MiB"},
      {"moov of exactly 2 MiB without tracks",
       ftyp + box("moov", box("free", std::string(2097144, '\0'))) + box("mdat", "x"),
       "MP4 needs one H.264 video track"},
      {"empty mdat", ftyp + box("moov", "") + box("mdat", ""),
       "export an MP4 with web optimization (fast start) enabled"},
      {"two mdat", ftyp + box("moov", "") + box("mdat", "x") + box("mdat", "x"),
       "export an MP4 with web optimization (fast start) enabled"},
      {"no ftyp", box("moov", "") + box("mdat", "x"),
       "export an MP4 with web optimization (fast start) enabled"},
      {"ftyp body not a multiple of 4",
       box("ftyp", "isom12345") + box("moov", "") + box("mdat", "x"), "invalid MP4 file type"},
      {"brand only as minor version",
       box("ftyp", "qt  isomqt  ") + box("moov", "") + box("mdat", "x"), "use an MP4 container"},
      {"movie fragment", ftyp + box("moov", "") + box("moof", "") + box("mdat", "x"),
       "unsupported MP4 layout; export a non-fragmented web MP4"},
      {"mvex", ftyp + box("moov", box("mvex", "")) + box("mdat", "x"),
       "fragmented MP4 is unsupported"},
      {"trak without mdia", ftyp + box("moov", box("trak", "")) + box("mdat", "x"),
       "MP4 requires one mdia box"},
  };
  // Every layout case is a failure, so each expectation gets the "error: " prefix.
  for (const auto& c : cases)
    EXPECT_EQ(describe(inspect_bytes(c.bytes)), "error: " + c.want) << c.name;
}

// A minimal MP4 built box by box from the rules alone: H.264 tracks of one 4-byte sample each,
// with the clip's avcC.
struct Mini {
  // Written into the avc1 sample entry. 8192 is accepted and 8193 is refused.
  unsigned width = 16, height = 16;
  // Version 0 uses scale 12800 with duration 25600 (2 seconds). Version 1 uses 64-bit times with
  // 90000 and 2700000 (30 seconds).
  unsigned mdhd_version = 0;
  // Selects a co64 table with 8-byte offsets in place of stco with 4-byte offsets.
  bool co64 = false;
  // Every track is an identical H.264 track. Track i's sample lies 4 × i bytes into the mdat body.
  int tracks = 1;
  // The hdlr handler type. Anything other than video or audio is refused.
  std::string handler = "vide";

  // Builds one complete trak whose single chunk offset is `offset`.
  [[nodiscard]] std::string trak(uint64_t offset) const {
    std::string clip = baseline();
    size_t at = clip.find("avcC");
    // at - 4 is the start of the avcC box, and its big-endian size field gives the whole box
    // length, so the substr copies the box including its header.
    std::string avcc = clip.substr(at - 4, be32(clip, at - 4));
    // Visual sample entry: 6 reserved bytes, data reference index 1, 16 zero bytes of
    // pre-defined/reserved fields, width and height, then 50 zero bytes covering resolutions,
    // frame count, compressor name, depth and pre-defined, then avcC.
    std::string entry = box("avc1", std::string(6, '\0') + u16(1) + std::string(16, '\0') +
                                        u16(width) + u16(height) + std::string(50, '\0') + avcc);
    std::string mdhd =
        mdhd_version == 0
            ? full_box("mdhd", 0, 0, u32(0) + u32(0) + u32(12800) + u32(25600) + u32(0))
            : full_box("mdhd", 1, 0, u64(0) + u64(0) + u32(90000) + u64(2700000) + u32(0));
    // Pre-defined 0, the 4-character handler type, 12 reserved bytes, and the name "x".
    std::string hdlr = full_box("hdlr", 0, 0, u32(0) + handler + std::string(12, '\0') + "x");
    // One data reference entry with flag 1, meaning the media is in this same file.
    std::string dinf = box("dinf", full_box("dref", 0, 0, u32(1) + full_box("url ", 0, 1, "")));
    // The tables agree on one sample: one stts entry of 1 sample with delta 512, one stsc entry of
    // chunk 1 holding 1 sample with description 1, a sample size of 4, and one chunk offset.
    std::string stbl = box(
        "stbl", full_box("stsd", 0, 0, u32(1) + entry) +
                    full_box("stts", 0, 0, u32(1) + u32(1) + u32(512)) +
                    full_box("stsc", 0, 0, u32(1) + u32(1) + u32(1) + u32(1)) +
                    full_box("stsz", 0, 0, u32(0) + u32(1) + u32(4)) +
                    (co64 ? full_box("co64", 0, 0, u32(1) + u64(offset))
                          : full_box("stco", 0, 0, u32(1) + u32(static_cast<uint32_t>(offset)))));
    return box("trak", box("mdia", mdhd + hdlr + box("minf", dinf + stbl)));
  }

  [[nodiscard]] std::string bytes() const {
    std::string ftyp = box("ftyp", std::string("isom") + u32(512) + "isomavc1");
    // Every field in moov has a fixed width, so its length does not depend on the offset values
    // written into it.
    auto head = [&](uint64_t first) {
      std::string moov;
      for (int i = 0; i < tracks; ++i) moov += trak(first + 4 * i);
      return ftyp + box("moov", moov);
    };
    // Two passes: the dry run with offset 0 measures ftyp + moov, and the 8-byte mdat header
    // follows, so the first sample starts there.
    uint64_t first = head(0).size() + 8;
    // 4 bytes of media per track, matching each track's single 4-byte sample.
    return head(first) + box("mdat", std::string(4 * tracks, '\x01'));
  }
};

TEST(Inspect, TrackRules) {
  struct Case {
    const char* name;
    void (*edit)(Mini&);
    std::string want;
  } cases[] = {
      {"minimal", [](Mini&) {}, "16x16 2"},
      {"64-bit media header", [](Mini& m) { m.mdhd_version = 1; }, "16x16 30"},
      {"64-bit chunk offsets", [](Mini& m) { m.co64 = true; }, "16x16 2"},
      {"largest picture", [](Mini& m) { m.width = m.height = 8192; }, "8192x8192 2"},
      {"too wide", [](Mini& m) { m.width = 8193; }, "error: invalid video dimensions"},
      {"no height", [](Mini& m) { m.height = 0; }, "error: invalid video dimensions"},
      {"two video tracks", [](Mini& m) { m.tracks = 2; },
       "error: use H.264 video in MP4, not HEVC or other codecs"},
      {"subtitle handler", [](Mini& m) { m.handler = "sbtl"; },
       "error: MP4 must contain only video and optional audio tracks"},
  };
  // A fresh Mini per case, so each edit is the only difference from the minimal file.
  for (const auto& c : cases) {
    Mini m;
    c.edit(m);
    std::string got = describe(inspect_bytes(m.bytes()));
    if (got.starts_with("error: ")) {
      EXPECT_EQ(got, c.want) << c.name;
    } else {
      // The name is 64 hex digits plus ".mp4", which is 68 characters, so index 68 is the first
      // space. Searching from 69 finds the space after the size, leaving "WxH duration" to
      // compare.
      EXPECT_EQ(got.substr(got.find(' ', 69) + 1), c.want) << c.name;
    }
  }
}

// Serves `size` bytes but loses the last four once reading reaches them: the box walk never
// reads there, the digest does.
class ShrunkReader final : public Reader {
 public:
  // Keeps all but the last four bytes while Inspect is still given the full length, so
  // bytes.size() must be at least 4.
  explicit ShrunkReader(std::string_view bytes) : bytes_(bytes.substr(0, bytes.size() - 4)) {}
  Result<size_t> read_at(uint64_t offset, std::span<char> out) const override {
    return bytes_.read_at(offset, out);
  }

 private:
  BytesReader bytes_;
};

// Every read fails, so Inspect must pass the reader's message through unchanged.
class BrokenReader final : public Reader {
 public:
  Result<size_t> read_at(uint64_t, std::span<char>) const override {
    return fail("input/output error");
  }
};

TEST(Inspect, ReadFailures) {
  // The 100-byte free box puts the four lost bytes inside padding the box walk skips, so only the
  // digest pass reaches them.
  std::string bytes = padded(baseline(), baseline().size() + 100);
  EXPECT_EQ(describe(Inspect(ShrunkReader(bytes), bytes.size())), "error: truncated MP4 data");
  EXPECT_EQ(describe(Inspect(BrokenReader(), 1000)), "error: input/output error");
}

}  // namespace
}  // namespace plim::video
