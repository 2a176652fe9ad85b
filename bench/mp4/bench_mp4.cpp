// MP4 inspection of the largest accepted test file, from memory and through a file
// descriptor, against the floor every inspection pays: one SHA-256 pass over the bytes.
// The same file padded to the 25 MiB limit shows the cost at the largest accepted size.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "base/encoding.h"
#include "video/mp4.h"

namespace {

const char* const kFile = PLIM_SHARED_DIR "/testdata/mp4/h264_baseline_aac_faststart.mp4";

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file followed by a free box up to exactly 26214400 bytes.
std::string at_limit() {
  std::string b = read_all(kFile);
  size_t pad = 26214400 - b.size();
  std::string head{static_cast<char>(pad >> 24), static_cast<char>(pad >> 16),
                   static_cast<char>(pad >> 8), static_cast<char>(pad)};
  return b + head + "free" + std::string(pad - 8, '\0');
}

void inspect_memory(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    auto m =
        plim::video::Inspect(plim::video::BytesReader(bytes), static_cast<int64_t>(bytes.size()));
    if (!m) state.SkipWithError(m.error().message().c_str());
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void sha256_only(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) benchmark::DoNotOptimize(plim::sha256(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_InspectMemory(benchmark::State& state) { inspect_memory(state, read_all(kFile)); }
void BM_Sha256Memory(benchmark::State& state) { sha256_only(state, read_all(kFile)); }

void BM_InspectFile(benchmark::State& state) {
  int fd = ::open(kFile, O_RDONLY | O_CLOEXEC);
  off_t size = ::lseek(fd, 0, SEEK_END);
  for (auto _ : state) {
    auto m = plim::video::Inspect(plim::video::FileReader(fd), size);
    if (!m) state.SkipWithError(m.error().message().c_str());
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  ::close(fd);
}

void BM_InspectMemory25MiB(benchmark::State& state) { inspect_memory(state, at_limit()); }
void BM_Sha256Memory25MiB(benchmark::State& state) { sha256_only(state, at_limit()); }

}  // namespace

BENCHMARK(BM_InspectMemory);
BENCHMARK(BM_Sha256Memory);
BENCHMARK(BM_InspectFile);
BENCHMARK(BM_InspectMemory25MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256Memory25MiB)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
