// Whether a downloaded file is an executable for this machine, judged by its header.
#pragma once

#include <cstddef>
#include <string_view>

namespace plim::selfupdate {

// How many leading bytes of a file executable_for() looks at.
inline constexpr size_t kFormatHeadBytes = 4096;

// True when `head` (the first kFormatHeadBytes of a file, or the whole file if shorter) is
// the start of an executable for `os` and `arch`:
//   "linux": a 64-bit little-endian ELF executable for x86-64 (machine 62, arch "amd64") or
//     AArch64 (183, "arm64"). Its type is ET_EXEC, or ET_DYN with a PT_INTERP program header
//     (a position-independent executable, as compilers build by default; a shared library
//     has no interpreter). The program headers must lie within `head`.
//   "darwin": a 64-bit Mach-O of file type MH_EXECUTE with CPU type CPU_TYPE_X86_64
//     (16777223, "amd64") or CPU_TYPE_ARM64 (16777228, "arm64").
// Any other os or arch is never matched.
bool executable_for(std::string_view head, std::string_view os, std::string_view arch);

}  // namespace plim::selfupdate
