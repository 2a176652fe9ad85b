/*
 * Checks a file's leading bytes against the ELF or Mach-O header layout for the requested
 * platform, reading fields little-endian at fixed offsets. executable_for only validates the arch
 * name and dispatches by os. elf_for and macho_for check the magic, word size, machine and file
 * type. For ELF, a position-independent executable is told apart from a shared library by scanning
 * the program headers for an interpreter entry.
 */
#include "selfupdate/executable_format.h"

#include <cstdint>

namespace plim::selfupdate {
namespace {

constexpr uint16_t kElfExec = 2;
constexpr uint16_t kElfDyn = 3;
constexpr uint16_t kMachineX86_64 = 62;
constexpr uint16_t kMachineAarch64 = 183;
constexpr uint32_t kProgramInterp = 3;
constexpr size_t kElf64HeaderSize = 64;
constexpr size_t kElf64PhdrSize = 56;

constexpr uint32_t kMachMagic64 = 0xfeedfacf;
constexpr uint32_t kMachExecute = 2;
constexpr uint32_t kCpuX86_64 = 16777223;
constexpr uint32_t kCpuArm64 = 16777228;

// Little-endian reads; callers check the bounds.
uint64_t le(std::string_view b, size_t at, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= uint64_t(uint8_t(b[at + i])) << (8 * i);
  return v;
}

bool has_interpreter(std::string_view head) {
  // Offsets 32, 54 and 56 are e_phoff, e_phentsize and e_phnum of the 64-bit ELF header. elf_for
  // has already made sure these 64 bytes exist.
  uint64_t phoff = le(head, 32, 8);
  uint64_t entsize = le(head, 54, 2);
  uint64_t count = le(head, 56, 2);
  // An entry size below 56 is refused. phoff beyond head is also refused, which keeps the
  // subtraction below from wrapping.
  if (entsize < kElf64PhdrSize || phoff > head.size()) return false;
  // Both factors are below 65536, so the product cannot overflow.
  if (entsize * count > head.size() - phoff) return false;
  for (uint64_t i = 0; i < count; ++i) {
    // The first four bytes of each entry are p_type. For example, phoff 64 and entsize 56 read
    // types at offsets 64, 120 and 176.
    if (le(head, phoff + i * entsize, 4) == kProgramInterp) return true;
  }
  return false;
}

bool elf_for(std::string_view head, std::string_view arch) {
  if (head.size() < kElf64HeaderSize || head.substr(0, 4) !=
                                            "\x7f"
                                            "ELF")
    return false;
  if (head[4] != 2 || head[5] != 1) return false;  // 64-bit class, little-endian
  uint64_t machine = le(head, 18, 2);
  // Any arch other than "amd64" is matched against AArch64 here; executable_for has already
  // limited arch to the two names.
  if (machine != (arch == "amd64" ? kMachineX86_64 : kMachineAarch64)) return false;
  uint64_t type = le(head, 16, 2);
  return type == kElfExec || (type == kElfDyn && has_interpreter(head));
}

bool macho_for(std::string_view head, std::string_view arch) {
  // The 32 bytes cover the 64-bit Mach-O header fields read here: the magic at 0, cputype at 4 and
  // filetype at 12.
  if (head.size() < 32 || le(head, 0, 4) != kMachMagic64) return false;
  if (le(head, 4, 4) != (arch == "amd64" ? kCpuX86_64 : kCpuArm64)) return false;
  return le(head, 12, 4) == kMachExecute;
}

}  // namespace

bool executable_for(std::string_view head, std::string_view os, std::string_view arch) {
  if (arch != "amd64" && arch != "arm64") return false;
  if (os == "linux") return elf_for(head, arch);
  if (os == "darwin") return macho_for(head, arch);
  return false;
}

}  // namespace plim::selfupdate
