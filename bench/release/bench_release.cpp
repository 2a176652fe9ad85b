// Packing and extracting a 100 MiB site of mixed files (compressible pages, styles and data,
// incompressible photos and videos) against `tar czf` and `tar xzf` of the same folder in
// the same run. The archives go to files on the same file system as the site.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/unique_fd.h"
#include "release/release.h"

namespace {

namespace fs = std::filesystem;

// The target total for generated content. Each generation loop stops only after the running total
// has passed its threshold, so the site ends slightly over this size.
constexpr size_t kSiteBytes = 100 * 1024 * 1024;

// Paths shared by every benchmark. All of them live under `work`, which main removes after the
// run.
struct Fixture {
  std::string work;  // holds site/, the archives and the extraction folders
  std::string site;
  std::string ours;  // archive written by pack
  std::string tars;  // archive written by tar czf
};

// Builds exactly n bytes of compressible text: random fragments are appended until the text holds
// at least n bytes, then it is cut back to n. Every fragment is shorter than 32 bytes, so the last
// append stays within the reserved size.
std::string text_block(std::mt19937_64& rng, size_t n) {
  static const char* words[] = {"<p>",           "</p>",        "site ",        "the ",
                                "owner ",        "edits ",      "content ",     "class=\"card\" ",
                                "<div>",         "</div>\n",    "photo ",       "release ",
                                "{{ .Title }} ", "margin: 0; ", "color: #333; "};
  std::string out;
  out.reserve(n + 32);
  while (out.size() < n) out += words[rng() % std::size(words)];
  out.resize(n);
  return out;
}

// Fills the block with 8 bytes per generator draw. When n is not a multiple of 8, the tail stays
// zero; for example, n = 200005 leaves the last 5 bytes as '\0'.
std::string random_block(std::mt19937_64& rng, size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t v = rng();
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

// Creates the parent folders first, because the fixture writes into nested folders that do not
// exist yet.
void write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// About 60% compressible text in many small files, 40% random bytes in fewer large ones.
const Fixture& fixture() {
  // Built once, on the first call. The fixed seed 42 gives the same file sizes and contents on
  // every run, so results from different runs compare.
  static const Fixture f = [] {
    Fixture x;
    std::string tmpl = (fs::temp_directory_path() / "plim-bench-release-XXXXXX").string();
    x.work = ::mkdtemp(tmpl.data());
    x.site = x.work + "/site-folder";
    x.ours = x.work + "/ours.tar.gz";
    x.tars = x.work + "/tar.tar.gz";
    std::mt19937_64 rng(42);
    size_t total = 0;
    write(x.site + "/.plim.config.json", R"({"app": {"name": "Bench"}})");
    // Text pages of 2,000 to 61,999 bytes, spread round-robin over 40 section folders, are written
    // until 60% of the target is reached (62,914,560 bytes).
    for (int i = 0; total < kSiteBytes * 6 / 10; ++i) {
      size_t n = 2000 + rng() % 60000;
      std::string dir = x.site + "/site/section" + std::to_string(i % 40);
      write(dir + "/page" + std::to_string(i) + ".html", text_block(rng, n));
      total += n;
    }
    // Media files of 200,000 to 3,199,999 bytes follow. They continue from the text total until
    // the whole site reaches kSiteBytes.
    for (int i = 0; total < kSiteBytes; ++i) {
      size_t n = 200000 + rng() % 3000000;
      write(x.site + "/plim/media/" + std::to_string(i) + ".jpg", random_block(rng, n));
      total += n;
    }
    return x;
  }();
  return f;
}

// Any nonzero status from the shell aborts the run, including the status returned when tar cannot
// be run.
void run_shell(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) std::abort();
}

void BM_PackRelease(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    // O_TRUNC makes each iteration overwrite the same archive file. Extraction reads the archive
    // left by the last pack, so the pack benchmarks must run before the extract benchmarks in the
    // same process.
    plim::UniqueFd fd(::open(f.ours.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    plim::stream::FdWriter out(fd.get());
    if (!plim::release::pack(f.site, out)) std::abort();
  }
}

void BM_TarCzf(benchmark::State& state) {
  const Fixture& f = fixture();
  // The paths are quoted for the shell; they sit under the folder that mkdtemp made.
  for (auto _ : state) run_shell("tar czf '" + f.tars + "' -C '" + f.site + "' .");
}

// Deleting and re-creating `dest` is kept out of the timing by PauseTiming and ResumeTiming, so
// each timed extraction writes into an empty folder.
void extract_loop(benchmark::State& state, bool ours) {
  const Fixture& f = fixture();
  std::string dest = f.work + "/out";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dest);
    fs::create_directory(dest);
    state.ResumeTiming();
    if (ours) {
      plim::UniqueFd fd(::open(f.ours.c_str(), O_RDONLY | O_CLOEXEC));
      plim::stream::FdReader in(fd.get());
      auto st = plim::release::extract(in, dest);
      if (!st) std::abort();
    } else {
      run_shell("tar xzf '" + f.tars + "' -C '" + dest + "'");
    }
  }
}

void BM_ExtractRelease(benchmark::State& state) { extract_loop(state, true); }
void BM_TarXzf(benchmark::State& state) { extract_loop(state, false); }

// Registration order runs the packs before the extractions, which read their archives. Wall time
// is used because tar runs in a child process, and five fixed iterations bound the run on a 100
// MiB site.
BENCHMARK(BM_PackRelease)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_TarCzf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ExtractRelease)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_TarXzf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Removes the generated site and the archives once every benchmark has finished.
  fs::remove_all(fixture().work);
  return 0;
}
