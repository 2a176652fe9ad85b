// The format check of a downloaded executable, on hand-made headers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "selfupdate/executable_format.h"

namespace plim::selfupdate {
namespace {

// Writes the low `width` bytes of v in little-endian order at offset `at`, growing the string with
// zero bytes if needed. For example, put(b, 16, 3, 2) stores 03 00 at bytes 16 and 17.
void put(std::string& b, size_t at, uint64_t v, size_t width) {
  if (b.size() < at + width) b.resize(at + width, '\0');
  for (size_t i = 0; i < width; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Fields of a 64-bit ELF header to write. The defaults give a little-endian executable (type 2)
// for the machine the cases call amd64 (62), with 56-byte program header entries starting right
// after the 64-byte header.
struct Elf {
  int cls = 2;   // 64-bit
  int data = 1;  // little-endian
  uint16_t type = 2;
  uint16_t machine = 62;
  std::vector<uint32_t> segments = {};  // program header types
  uint16_t phentsize = 56;
  uint64_t phoff = 64;
};

// Sets only the identification bytes and header fields at their ELF64 offsets. Each segment type
// is written at 64 + i*56 whatever phoff and phentsize say, then the string is zero-padded to
// reach phoff + count*phentsize; with phoff 5000 and one segment that is 5056 bytes.
std::string elf(const Elf& e) {
  std::string b(
      "\x7f"
      "ELF",
      4);
  b.resize(64, '\0');
  b[4] = static_cast<char>(e.cls);
  b[5] = static_cast<char>(e.data);
  b[6] = 1;
  put(b, 16, e.type, 2);
  put(b, 18, e.machine, 2);
  put(b, 32, e.phoff, 8);
  put(b, 54, e.phentsize, 2);
  put(b, 56, e.segments.size(), 2);
  for (size_t i = 0; i < e.segments.size(); ++i) put(b, 64 + i * 56, e.segments[i], 4);
  if (b.size() < e.phoff + e.segments.size() * e.phentsize) {
    b.resize(e.phoff + e.segments.size() * e.phentsize, '\0');
  }
  return b;
}

// Writes magic, CPU type and file type at offsets 0, 4 and 12, and a zero at 28 that makes the
// string 32 bytes long.
std::string macho(uint32_t magic, uint32_t cpu, uint32_t filetype) {
  std::string b;
  put(b, 0, magic, 4);
  put(b, 4, cpu, 4);
  put(b, 12, filetype, 4);
  put(b, 28, 0, 4);
  return b;
}

constexpr uint32_t kLoad = 1, kInterp = 3, kDynamic = 2;

TEST(ExecutableFor, MatchesOnlyThisPlatformsExecutables) {
  struct Case {
    std::string name;
    std::string head;
    std::string os;
    std::string arch;
    bool match;
  };
  // Both have type 3. The cases expect a match only for the one with an interpreter segment; the
  // one with just load and dynamic segments counts as a shared library.
  Elf pie{.type = 3, .segments = {6, kInterp, kLoad, kDynamic}};
  Elf pie_arm = pie;
  pie_arm.machine = 183;
  Elf shared_lib{.type = 3, .segments = {kLoad, kDynamic}};
  const Case cases[] = {
      {"static amd64", elf({}), "linux", "amd64", true},
      {"static arm64", elf({.machine = 183}), "linux", "arm64", true},
      {"position-independent amd64", elf(pie), "linux", "amd64", true},
      {"position-independent arm64", elf(pie_arm), "linux", "arm64", true},
      {"amd64 file on arm64", elf({}), "linux", "arm64", false},
      {"arm64 file on amd64", elf(pie_arm), "linux", "amd64", false},
      {"shared library", elf(shared_lib), "linux", "amd64", false},
      {"relocatable object", elf({.type = 1}), "linux", "amd64", false},
      {"core file", elf({.type = 4}), "linux", "amd64", false},
      {"32-bit", elf({.cls = 1}), "linux", "amd64", false},
      {"big-endian", elf({.data = 2}), "linux", "amd64", false},
      {"i386 machine", elf({.machine = 3}), "linux", "amd64", false},
      {"truncated header", elf({}).substr(0, 40), "linux", "amd64", false},
      {"program headers past the head", elf({.type = 3, .segments = {kInterp}, .phoff = 5000}),
       "linux", "amd64", false},
      {"short program header entries", elf({.type = 3, .segments = {kInterp}, .phentsize = 8}),
       "linux", "amd64", false},
      {"ELF on darwin", elf({}), "darwin", "amd64", false},
      {"Mach-O amd64", macho(0xfeedfacf, 16777223, 2), "darwin", "amd64", true},
      {"Mach-O arm64", macho(0xfeedfacf, 16777228, 2), "darwin", "arm64", true},
      {"Mach-O arm64 on amd64", macho(0xfeedfacf, 16777228, 2), "darwin", "amd64", false},
      {"Mach-O dylib", macho(0xfeedfacf, 16777223, 6), "darwin", "amd64", false},
      {"Mach-O 32-bit magic", macho(0xfeedface, 16777223, 2), "darwin", "amd64", false},
      {"Mach-O on linux", macho(0xfeedfacf, 16777223, 2), "linux", "amd64", false},
      {"script", "#!/bin/sh\necho PlimCMS 9.9.9\n", "linux", "amd64", false},
      {"empty", "", "linux", "amd64", false},
      {"unknown arch", elf({}), "linux", "riscv64", false},
      {"unknown os", elf({}), "freebsd", "amd64", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(executable_for(c.head, c.os, c.arch), c.match);
  }
}

}  // namespace
}  // namespace plim::selfupdate
