/*
 * Tests the codec checks that accept only H.264 and AAC-LC configurations, feeding `validAVC`,
 * `descriptor` and `validAAC` hand-built bodies. `avcc` and `esds` build a valid body from
 * parameters, and each case changes one field or cuts the bytes, so a false result points at the
 * single rule that rejected it.
 */
#include "video/codecs.h"

#include <gtest/gtest.h>

#include "mp4_bytes.h"

namespace plim::video {
namespace {

using namespace testing;

// An avcC body: version 1, profile, compatibility, level, NAL length size 4, one SPS and one
// PPS of the given lengths, then `tail`.
std::string avcc(unsigned profile, std::string tail = "", unsigned nal_bits = 3,
                 unsigned sps_len = 4, unsigned pps_len = 2) {
  // Six header bytes, then a 2-byte SPS length, the SPS, a PPS count of 1, a 2-byte PPS length and
  // the PPS; with the defaults that is 6 + 2 + 4 + 1 + 2 + 2 = 17 bytes before `tail`.
  return u8(1) + u8(profile) + u8(0) + u8(30) + u8(0xfc | nal_bits) + u8(0xe1) + u16(sps_len) +
         std::string(sps_len, 'S') + u8(1) + u16(pps_len) + std::string(pps_len, 'P') + tail;
}

// The extension cases show trailing bytes are accepted only on the high profile (100), must be
// complete, and must end exactly where the body does.
TEST(Codecs, ValidAVC) {
  std::string high_ext = u8(0xfd) + u8(0xf8) + u8(0xf8) + u8(0);  // 4:2:0, 8-bit, no SPS ext
  struct Case {
    const char* name;
    std::string body;
    bool want;
  } cases[] = {
      {"baseline", avcc(66), true},
      {"main", avcc(77), true},
      {"high", avcc(100), true},
      {"high with 8-bit 4:2:0 extension", avcc(100, high_ext), true},
      {"high with an SPS extension",
       avcc(100, u8(0xfd) + u8(0xf8) + u8(0xf8) + u8(1) + u16(2) + "EE"), true},
      {"high 10", avcc(110), false},
      {"high 10 bit depth in the extension", avcc(100, u8(0xfd) + u8(0xfa) + u8(0xfa) + u8(0)),
       false},
      {"4:2:2 chroma in the extension", avcc(100, u8(0xfe) + u8(0xf8) + u8(0xf8) + u8(0)), false},
      {"extension on main profile", avcc(77, high_ext), false},
      {"short extension", avcc(100, u8(0xfd) + u8(0xf8)), false},
      {"bytes after the extension", avcc(100, high_ext + "x"), false},
      {"NAL length size 3", avcc(66, "", 2), false},
      {"empty SPS", avcc(66, "", 3, 0), false},
      {"empty PPS", avcc(66, "", 3, 4, 0), false},
      {"no SPS", u8(1) + u8(66) + u8(0) + u8(30) + u8(0xff) + u8(0xe0) + u8(1) + u16(1) + "P",
       false},
      {"no PPS", avcc(66).substr(0, 12) + u8(0), false},
      {"PPS past the end", avcc(66).substr(0, 16), false},
      {"version 2", "\x02" + avcc(66).substr(1), false},
      {"too short", avcc(66).substr(0, 6), false},
  };
  // The cases cut `avcc(66)` at fixed offsets: 6 bytes leave only the header, 12 end after the SPS
  // so a PPS count of 0 can follow, and 16 stop one byte into the 2-byte PPS.
  for (const auto& c : cases) EXPECT_EQ(validAVC(c.body), c.want) << c.name;
}

// The cases show up to four size bytes are accepted and a fifth makes the descriptor fail; `rest`
// holds whatever follows the body, like "XY" after the two-byte body "ab".
TEST(Codecs, Descriptor) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    unsigned tag;
    std::string body, rest;
  } cases[] = {
      {"one size byte",
       "\x05\x02"
       "abXY",
       true, 5, "ab", "XY"},
      {"four size bytes",
       std::string("\x04\x80\x80\x80\x03"
                   "abc",
                   8),
       true, 4, "abc", ""},
      {"five size bytes",
       std::string("\x04\x80\x80\x80\x80\x01"
                   "a",
                   7),
       false, 0, "", ""},
      {"body past the end",
       "\x05\x05"
       "abc",
       false, 0, "", ""},
      {"size missing", "\x05", false, 0, "", ""},
      {"empty", "", false, 0, "", ""},
  };
  for (const auto& c : cases) {
    Descriptor d = descriptor(c.bytes);
    EXPECT_EQ(d.ok, c.ok) << c.name;
    // A failed descriptor's other fields are left unchecked.
    if (!c.ok) continue;
    EXPECT_EQ(d.tag, c.tag) << c.name;
    EXPECT_EQ(d.body, c.body) << c.name;
    EXPECT_EQ(d.rest, c.rest) << c.name;
  }
}

// Writes the size as one byte, which suits only the short bodies built in these tests.
std::string descr(unsigned tag, std::string_view body) {
  return u8(tag) + u8(body.size()) + std::string(body);
}

// An esds body: elementary stream descriptor with `flags` and `optional` fields, a decoder
// configuration with object type `object` and stream type `stream`, and the two bytes of an
// AudioSpecificConfig.
std::string esds(unsigned object, unsigned stream, unsigned asc0, unsigned asc1, unsigned flags = 0,
                 std::string optional = "") {
  // The stream type sits in the upper six bits of its byte with the low bit set; three zero bytes
  // and two 32-bit fields of 128000 fill the configuration before the tag-5 descriptor holding the
  // two config bytes.
  std::string config = u8(object) + u8((stream << 2) | 1) + std::string(3, '\0') + u32(128000) +
                       u32(128000) + descr(5, u8(asc0) + u8(asc1));
  // Four zero bytes of version and flags start the box; the tag-3 descriptor holds a 2-byte id,
  // the flags byte, any optional fields, then the tag-4 configuration and a tag-6 descriptor.
  return u32(0) + descr(3, u16(1) + u8(flags) + optional + descr(4, config) + descr(6, u8(2)));
}

TEST(Codecs, ValidAAC) {
  // 0x12 0x10: object type 2 (AAC-LC), frequency index 4 (44.1 kHz), 2 channels.
  struct Case {
    const char* name;
    std::string body;
    bool want;
  } cases[] = {
      {"AAC-LC stereo", esds(0x40, 5, 0x12, 0x10), true},
      {"with stream dependence, URL and OCR",
       esds(0x40, 5, 0x12, 0x10, 0xe0, u16(7) + u8(3) + "abc" + u16(9)), true},
      {"MP3 object type", esds(0x6b, 5, 0x12, 0x10), false},
      {"visual stream type", esds(0x40, 4, 0x12, 0x10), false},
      {"AAC main", esds(0x40, 5, 0x0a, 0x10), false},
      {"frequency index 13", esds(0x40, 5, 0x16, 0x90), false},
      {"no channels", esds(0x40, 5, 0x12, 0x00), false},
      {"8 channels", esds(0x40, 5, 0x12, 0x40), false},
      {"URL length past the body", u32(0) + descr(3, u16(1) + u8(0x40)), false},
      {"wrong first tag", u32(0) + descr(4, "abc"), false},
      {"too short", u32(0), false},
  };
  for (const auto& c : cases) EXPECT_EQ(validAAC(c.body), c.want) << c.name;
}

}  // namespace
}  // namespace plim::video
