/*
 * Tests `Inspect`, which checks a whole MP4 and returns its content-hash file name, size,
 * dimensions and duration or a user-facing error. A shared manifest lists expected results for
 * real files, each checked through both an in-memory BytesReader and a FileReader on an open
 * descriptor. Other tests edit a known-good baseline file or build files box by box to reach one
 * limit or layout rule at a time, and custom readers show how read failures and short data
 * surface.
 */
#include "video/inspect.h"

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

const std::string kDir = PLIM_SHARED_DIR "/testdata/mp4/";

// Folds a result into one string so success and failure compare with a single EXPECT_EQ.
std::string describe(const Result<Metadata>& m) {
  if (!m) return "error: " + m.error().message();
  return fmt::format("{} {} {}x{} {}", m->File, m->Size, m->Width, m->Height, m->Duration);
}

Result<Metadata> inspect_bytes(std::string_view bytes) {
  return Inspect(BytesReader(bytes), bytes.size());
}

// Every file of the shared MP4 set, read both from memory and through a file descriptor.
TEST(Inspect, Manifest) {
  auto manifest = boost::json::parse(read_file(kDir + "manifest.json"));
  const auto& files = manifest.at("files").as_array();
  // Guards against a missing or cut-down manifest letting the loop pass by checking nothing.
  ASSERT_GE(files.size(), 30u);
  for (const auto& v : files) {
    const auto& f = v.as_object();
    std::string name(f.at("file").as_string());
    const auto& expected = f.at("expected").as_object();
    std::string bytes = read_file(kDir + name);
    ASSERT_EQ(bytes.size(), f.at("bytes").as_int64()) << name;

    std::string want;
    if (expected.at("result").as_string() == "ok") {
      Metadata m{std::string(expected.at("File").as_string()), expected.at("Size").as_int64(),
                 static_cast<int>(expected.at("Width").as_int64()),
                 static_cast<int>(expected.at("Height").as_int64()),
                 expected.at("Duration").to_number<double>()};
      // Checks the manifest itself: an accepted file's name must be its SHA-256 plus ".mp4".
      EXPECT_EQ(m.File, std::string(f.at("sha256").as_string()) + ".mp4") << name;
      want = describe(m);
    } else {
      want = "error: " + std::string(expected.at("error").as_string());
    }
    EXPECT_EQ(describe(inspect_bytes(bytes)), want) << name;

    // O_CLOEXEC keeps the descriptor from leaking into any child process; it is closed after each
    // file.
    int fd = ::open((kDir + name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << name;
    EXPECT_EQ(describe(Inspect(FileReader(fd), bytes.size())), want) << name << " (file)";
    ::close(fd);
  }
}

std::string baseline() { return read_file(kDir + "h264_baseline_aac_faststart.mp4"); }

// Appends a free box that brings the file to exactly `total` bytes.
std::string padded(std::string bytes, size_t total) {
  // Requires `total` to be at least the current size plus the 8-byte free header, or the unsigned
  // subtraction wraps.
  size_t body = total - bytes.size() - 8;
  return bytes + box("free", std::string(body, '\0'));
}

// The fuzzing seeds: minimal files built box by box from the rules alone.
TEST(Inspect, MinimalFiles) {
  for (const char* name : {"video_only.mp4", "video_audio.mp4"}) {
    std::string bytes = read_file(std::string(PLIM_SOURCE_DIR "/fuzz/corpus/mp4_inspect/") + name);
    auto m = inspect_bytes(bytes);
    ASSERT_TRUE(m) << name << ": " << m.error().message();
    // Both seeds must pass with a 16x16 picture and a 2-second duration.
    EXPECT_EQ(describe(m), fmt::format("{}.mp4 {} 16x16 2", sha256_hex(bytes), bytes.size()))
        << name;
  }
}

TEST(Inspect, SizeLimit) {
  // 26214400 is 25 × 1048576, exactly 25 MiB; one byte more fails, and an empty input gets the
  // same message.
  std::string at_limit = padded(baseline(), 26214400);
  auto m = inspect_bytes(at_limit);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->Size, 26214400);
  EXPECT_EQ(m->File, sha256_hex(at_limit) + ".mp4");
  EXPECT_EQ(describe(inspect_bytes(padded(baseline(), 26214401))),
            "error: choose an optimized MP4 up to 25 MiB");
  EXPECT_EQ(describe(inspect_bytes("")), "error: choose an optimized MP4 up to 25 MiB");
}

TEST(Inspect, SameBytesSameFile) {
  auto a = inspect_bytes(baseline());
  auto b = inspect_bytes(baseline());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->File, b->File);
}

// Rewrites the time scale and duration of the video track's version-0 media header.
std::string with_video_timing(std::string bytes, uint32_t scale, uint32_t duration) {
  size_t at = bytes.find("mdhd");  // ffmpeg writes the video track first
  // Skips the 4-byte kind, then 12 bytes of version, flags and two 32-bit times, landing on the
  // time scale and duration; 2700000 / 90000 gives 30 seconds, and a zero in either field fails.
  bytes.replace(at + 4 + 12, 8, u32(scale) + u32(duration));
  return bytes;
}

TEST(Inspect, Duration) {
  auto m = inspect_bytes(with_video_timing(baseline(), 90000, 2700000));
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->Duration, 30.0);
  EXPECT_EQ(describe(inspect_bytes(with_video_timing(baseline(), 0, 2700000))),
            "error: invalid video duration");
  EXPECT_EQ(describe(inspect_bytes(with_video_timing(baseline(), 90000, 0))),
            "error: invalid video duration");
}

// The 2 MiB limit applies to the moov body: a free box of 2097144 + 8 = 2097152 bytes passes on to
// the track check, while one byte more fails as too large.
TEST(Inspect, Layouts) {
  std::string ftyp = box("ftyp", std::string("isom") + u32(512) + "isomavc1");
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
  for (const auto& c : cases)
    EXPECT_EQ(describe(inspect_bytes(c.bytes)), "error: " + c.want) << c.name;
}

// Serves `size` bytes but loses the last four once reading reaches them: the box walk never
// reads there, the digest does.
class ShrunkReader final : public Reader {
 public:
  // The reader holds four bytes fewer than the size passed to Inspect, so only a read reaching the
  // file's tail comes up short.
  explicit ShrunkReader(std::string_view bytes) : bytes_(bytes.substr(0, bytes.size() - 4)) {}
  Result<size_t> read_at(uint64_t offset, std::span<char> out) const override {
    return bytes_.read_at(offset, out);
  }

 private:
  BytesReader bytes_;
};

class BrokenReader final : public Reader {
 public:
  Result<size_t> read_at(uint64_t, std::span<char>) const override {
    return fail("input/output error");
  }
};

TEST(Inspect, ReadFailures) {
  // The 100 extra bytes form a trailing free box, so the four missing bytes fall inside its body.
  std::string bytes = padded(baseline(), baseline().size() + 100);
  EXPECT_EQ(describe(Inspect(ShrunkReader(bytes), bytes.size())), "error: truncated MP4 data");
  // A read error from the reader is returned with its own message, not replaced by an MP4 error.
  EXPECT_EQ(describe(Inspect(BrokenReader(), 1000)), "error: input/output error");
}

}  // namespace
}  // namespace plim::video
