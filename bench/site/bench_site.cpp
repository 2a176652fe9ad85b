// Loading and status on a generated site of 2,000 files, and the start-up time of the
// binary (plim version). The process benchmarks spawn the Release binary the way a user
// runs it.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "site/load.h"

// The bench's own environment, passed to each spawned binary so the child inherits it.
extern char** environ;

namespace {

// A site with 1,000 pages and 1,000 assets in 50 folders.
const std::string& generated_site() {
  // Built once: 50 folders, each with 20 .html pages and 20 .css files, give 1,000 of each, plus
  // the config file at the root.
  static const std::string root = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "plim-bench-XXXXXX").string();
    std::string dir = ::mkdtemp(tmpl.data());
    std::ofstream(dir + "/.plim.config.json") << R"({"app": {"site_name": "Bench"}})";
    for (int f = 0; f < 50; ++f) {
      std::string sub = dir + "/site/section" + std::to_string(f);
      std::filesystem::create_directories(sub);
      for (int i = 0; i < 20; ++i) {
        std::ofstream(sub + "/page" + std::to_string(i) + ".html")
            << "<section><h1>{app.site_name}</h1><p>" << std::string(1500, 'x')
            << "</p></section>\n";
        std::ofstream(sub + "/image" + std::to_string(i) + ".css") << std::string(4000, 'y');
      }
    }
    return dir;
  }();
  return root;
}

// Runs args[0] as a path, without a PATH search, in `cwd` with stdout sent to /dev/null, then
// waits for it. It returns the raw wait status, so 0 means the child exited normally with code 0.
int run(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // posix_spawn_file_actions_addchdir_np is a non-portable extension; it sets the child's working
  // folder without changing the bench's own.
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  // Discarding stdout keeps terminal output out of the measured time.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

void BM_LoadSite2000Files(benchmark::State& state) {
  const std::string& root = generated_site();
  for (auto _ : state) {
    auto p = plim::site::load(root);
    if (!p) state.SkipWithError(p.error().message().c_str());
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_LoadSite2000Files)->Unit(benchmark::kMillisecond);

void BM_StatusCommand2000Files(benchmark::State& state) {
  const std::string& root = generated_site();
  for (auto _ : state) {
    // Runs status inside the generated site, so the timing includes the binary reading the whole
    // 2,000-file tree.
    if (run({PLIM_BINARY, "status"}, root) != 0) state.SkipWithError("plim status failed");
  }
}
// Wall time, because the work happens in a child process.
BENCHMARK(BM_StatusCommand2000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VersionStartup(benchmark::State& state) {
  for (auto _ : state) {
    if (run({PLIM_BINARY, "version"}, ".") != 0) state.SkipWithError("plim version failed");
  }
}
// Microseconds, since version measures little more than process start-up and exit.
BENCHMARK(BM_VersionStartup)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
