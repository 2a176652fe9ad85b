/*
 * Checks the photo pipeline against shared sample files: Process turns raw bytes plus a name and
 * description into a stored Photo record and re-encoded bytes, CheckBytes verifies such bytes
 * against a record, and ReadHeader and Decode let the tests look at the output's pixels. The
 * manifest drives the broad test, giving each file's size, header fields and orientation, and
 * either an error message or the output's format, size and corner colours. Other tests compare
 * re-oriented samples with their upright reference, show the output depends only on the image
 * bytes, and probe the size, length and encoding limits.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "base/encoding.h"
#include "photo/codec.h"
#include "photo/header.h"
#include "photo/orientation.h"
#include "photo/process.h"
#include "photo_data.h"

namespace plim::photo {
namespace {

namespace json = boost::json;
using testing::manifest_files;
using testing::photo;

// The straight 8-bit colour of an opaque decoded pixel.
std::array<int, 3> rgb_at(const Image& img, int x, int y) {
  // Drops the low 8 bits of each channel, so 0xFF80 becomes 255; alpha is ignored, which is why
  // only opaque pixels give their true colour.
  RGBA64 c = img.At(x, y);
  return {static_cast<int>(c.r >> 8), static_cast<int>(c.g >> 8), static_cast<int>(c.b >> 8)};
}

// Sends the output of Process back through the same header-then-decode path used for inputs, so
// tests can read its pixels.
Image decode_output(const std::string& bytes) {
  auto h = ReadHeader(bytes);
  EXPECT_TRUE(h) << h.error().message();
  auto img = Decode(bytes, *h);
  EXPECT_TRUE(img) << img.error().message();
  return std::move(*img);
}

// Near each corner, 2% of the size in from the edges, the processed image must show the
// colour the manifest gives (within JPEG's error).
void expect_corners(const Image& img, const json::object& corners) {
  // For a 640x480 output, dx = 12 and dy = 9, so the top-right probe sits at (627, 9); the
  // tolerance of 40 per channel absorbs JPEG re-encoding error.
  const int dx = img.width() * 2 / 100, dy = img.height() * 2 / 100;
  const std::map<std::string, std::pair<int, int>> points = {
      {"top_left", {dx, dy}},
      {"top_right", {img.width() - 1 - dx, dy}},
      {"bottom_left", {dx, img.height() - 1 - dy}},
      {"bottom_right", {img.width() - 1 - dx, img.height() - 1 - dy}},
  };
  for (const auto& [name, pt] : points) {
    const auto& want = corners.at(name).as_array();
    auto got = rgb_at(img, pt.first, pt.second);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(got[i], want[i].to_number<int>(), 40) << name << " channel " << i;
    }
  }
}

TEST(Process, Manifest) {
  int checked = 0;
  for (const auto& v : manifest_files()) {
    const auto& f = v.as_object();
    const std::string file(f.at("file").as_string());
    SCOPED_TRACE(file);
    const std::string bytes = photo(file);
    ASSERT_EQ(bytes.size(), f.at("bytes").to_number<size_t>());

    // A null orientation_per_spec means the manifest sets no expectation, so the check is skipped.
    if (!f.at("orientation_per_spec").is_null()) {
      EXPECT_EQ(jpegOrientation(bytes), f.at("orientation_per_spec").to_number<int>());
    }
    // Header fields are compared only for files the manifest marks as JPEG or PNG; a null or other
    // format leaves the header unchecked, though Process may still be expected to fail on it.
    const std::string format =
        f.at("format").is_null() ? "" : std::string(f.at("format").as_string());
    auto header = ReadHeader(bytes);
    if (format == "jpeg" || format == "png") {
      ASSERT_TRUE(header) << header.error().message();
      EXPECT_EQ(header->format, format == "png" ? Format::kPNG : Format::kJPEG);
      EXPECT_EQ(header->width, f.at("width").to_number<int>());
      EXPECT_EQ(header->height, f.at("height").to_number<int>());
    }

    const auto& want = f.at("expected").as_object();
    auto got = Process(bytes, "photo", "");
    // An error entry counts as checked once its message matches and skips all the success checks
    // below.
    if (want.at("result") == "error") {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), want.at("error").as_string());
      ++checked;
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    // The stored file name is a 64-character hex digest, a dot and the extension, so from offset
    // 65 it is the output format.
    EXPECT_EQ(got->photo.File.substr(65), want.at("format").as_string());
    EXPECT_EQ(got->photo.Width, want.at("width").to_number<int>());
    EXPECT_EQ(got->photo.Height, want.at("height").to_number<int>());
    EXPECT_EQ(got->photo.Name, "photo");
    // The record and bytes Process returned must pass the same check later applied to stored
    // photos.
    EXPECT_TRUE(CheckBytes(got->photo, got->bytes));
    EXPECT_EQ(jpegOrientation(got->bytes), 1);  // no EXIF carried over
    if (const auto* corners = want.if_contains("corner_colors_rgb")) {
      expect_corners(decode_output(got->bytes), corners->as_object());
    }
    ++checked;
  }
  // Each entry, error or success, adds exactly one, so this total must equal the number of entries
  // in the manifest.
  EXPECT_EQ(checked, 78);
}

// Once upright, every sample photo must look like the one stored upright (orientation 1);
// only the overlaid digit differs.
TEST(Process, SamplePhotosComeOutUpright) {
  for (std::string kind : {"Landscape", "Portrait"}) {
    // Orientation 1 needs no turning, so its output is the reference that orientations 2 to 8 are
    // compared against.
    auto reference = Process(photo("exif-orientation-examples/" + kind + "_1.jpg"), "r", "");
    ASSERT_TRUE(reference);
    Image want = decode_output(reference->bytes);
    for (int n : {2, 3, 4, 5, 6, 7, 8}) {
      std::string file = "exif-orientation-examples/" + kind + "_" + std::to_string(n) + ".jpg";
      SCOPED_TRACE(file);
      auto got = Process(photo(file), "p", "");
      ASSERT_TRUE(got);
      Image img = decode_output(got->bytes);
      // Orientations 5 to 8 swap width and height, so equal bounds show those were turned as well
      // as mirrored.
      ASSERT_EQ(img.Bounds(), want.Bounds());
      uint64_t diff = 0;
      for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
          auto a = rgb_at(img, x, y), b = rgb_at(want, x, y);
          for (int i = 0; i < 3; ++i) diff += static_cast<uint64_t>(std::abs(a[i] - b[i]));
        }
      }
      // The mean absolute difference per channel over all pixels; below 8 out of 255 leaves room
      // for the differing digit and JPEG noise.
      double mean = static_cast<double>(diff) / (3.0 * img.width() * img.height());
      EXPECT_LT(mean, 8.0);
    }
  }
}

TEST(Process, SameBytesGiveTheSameFile) {
  for (std::string file : {"generated/orient6_3000x2000.jpg", "generated/interlaced_2500x1200.png",
                           "generated/palette_400x300.png"}) {
    // The two calls differ only in name and description, so equal File and bytes show neither of
    // them enters the output.
    auto a = Process(photo(file), "a", "first");
    auto b = Process(photo(file), "b", "second");
    ASSERT_TRUE(a && b) << file;
    EXPECT_EQ(a->photo.File, b->photo.File) << file;
    EXPECT_EQ(a->bytes, b->bytes) << file;
  }
}

TEST(Process, InputLimits) {
  const std::string png = photo("generated/tiny_1x1.png");
  std::string padded = png;
  // One byte over kMaxPhotoBytes while still a valid PNG before the padding, so only the size
  // limit can refuse it.
  padded.resize(kMaxPhotoBytes + 1, '\0');  // trailing bytes after IEND
  std::string at_limit = png;
  at_limit.resize(kMaxPhotoBytes, '\0');
  struct Case {
    std::string bytes, name, alt, err;
  } cases[] = {
      {padded, "p.png", "", "photo or description exceeds limits"},
      {png, std::string(201, 'n'), "", "photo or description exceeds limits"},
      {png, "p.png", std::string(1001, 'a'), "photo or description exceeds limits"},
      {png, "p\xff.png", "", "photo or description exceeds limits"},
      {png, "p.png", "caf\xc3", "photo or description exceeds limits"},
      {png, std::string(200, 'n'), std::string(1000, 'a'), ""},
      {png, "caf\xc3", "\xa9", ""},  // the pair is checked as one text
      {at_limit, "p.png", "", ""},
  };
  // Names of 200 bytes and descriptions of 1000 pass while 201 and 1001 fail, and a byte sequence
  // left incomplete in one field is refused unless the other field completes it; every refusal
  // shares one message.
  for (const auto& c : cases) {
    auto got = Process(c.bytes, c.name, c.alt);
    EXPECT_EQ(got ? "" : got.error().message(), c.err)
        << c.name.substr(0, 10) << " " << c.alt.substr(0, 10);
  }
}

TEST(CheckBytes, Cases) {
  auto jpg = Process(photo("generated/exif_II_orientation_1.jpg"), "a.jpg", "");
  ASSERT_TRUE(jpg);
  const std::string png_bytes = photo("generated/png_bytes_named_jpg.jpg");
  const std::string png_digest = sha256_hex(png_bytes);

  // Takes the Photo by value, so each case edits its own copy and jpg->photo stays as Process
  // returned it.
  auto with = [](Photo p, auto change) {
    change(p);
    return p;
  };
  std::string edited = jpg->bytes;
  // Flipping one bit keeps the size and format, so only the digest comparison can notice it.
  edited[edited.size() / 2] ^= 0x01;
  const std::string text = "not an image";

  struct Case {
    std::string what;
    Photo photo;
    std::string bytes, err;
  } cases[] = {
      {"stored as processed", jpg->photo, jpg->bytes, ""},
      {"name and alt are not looked at",
       with(jpg->photo,
            [](Photo& p) {
              // Changing Name and Alt must still pass, per this case's empty expected error.
              p.Name = "x";
              p.Alt = "y";
            }),
       jpg->bytes, ""},
      {"edited file", jpg->photo, edited, "photo checksum mismatch"},
      {"other width", with(jpg->photo, [](Photo& p) { p.Width = 641; }), jpg->bytes,
       "photo metadata mismatch"},
      {"other height", with(jpg->photo, [](Photo& p) { p.Height = 1; }), jpg->bytes,
       "photo metadata mismatch"},
      {"png bytes under .jpg", Photo{png_digest + ".jpg", "p", "", 500, 300}, png_bytes,
       "photo metadata mismatch"},
      {"png bytes under .png", Photo{png_digest + ".png", "p", "", 500, 300}, png_bytes, ""},
      {"upper-case digest", with(jpg->photo, [](Photo& p) { p.File[0] = 'A'; }), jpg->bytes,
       "invalid photo filename"},
      {"gif name", with(jpg->photo, [](Photo& p) { p.File.replace(65, 3, "gif"); }), jpg->bytes,
       "invalid photo filename"},
      {"over 8 MiB", jpg->photo, std::string(kMaxPhotoBytes + 1, 'x'), "photo exceeds 8 MiB"},
      {"no image header", Photo{sha256_hex(text) + ".png", "t", "", 1, 1}, text,
       "unknown image format"},
  };
  for (const auto& c : cases) {
    // The "over 8 MiB" bytes do not hash to the record's digest either, yet the size error is
    // expected, so size is checked before the checksum; the "no image header" record carries the
    // text's own digest, so it passes the checksum and fails at format detection.
    auto st = CheckBytes(c.photo, c.bytes);
    EXPECT_EQ(st ? "" : st.error().message(), c.err) << c.what;
  }
}

}  // namespace
}  // namespace plim::photo
