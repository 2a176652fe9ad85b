// Snip extraction over a 200-page site: a run that extracts every tagged element, and the
// no-op run paid on every template save once everything is extracted.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "extract/extract.h"

namespace {

// A page with a layout-like header, four tagged elements and some plain markup.
std::string page(int i) {
  std::string n = std::to_string(i);
  // Four elements carry a snip attribute, two named and two bare, and each page adds 800 bytes of
  // filler text.
  return "<section class=\"hero\">\n  <h1 snip=\"title\">Page " + n +
         "</h1>\n  <p snip>Intro of page " + n +
         " with <b>bold</b> and <a href=\"/x\">a link</a>.</p>\n</section>\n<section>\n  <div "
         "snip>\n    <h2>More</h2>\n"
         "    <p>" +
         std::string(800, 'x') +
         "</p>\n  </div>\n  <ul><li>one</li><li>two</li></ul>\n"
         "  <p class=\"note\" snip=\"note\">Note " +
         n + "</p>\n</section>\n";
}

std::string make_site() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "plim-bench-XXXXXX").string();
  std::string dir = ::mkdtemp(tmpl.data());
  // A minimal config that sets only the site name.
  std::ofstream(dir + "/.plim.config.json") << R"({"app": {"site_name": "Bench"}})";
  std::filesystem::create_directories(dir + "/site/pages");
  // The layout adds two more bare snips, in the header and the footer.
  std::ofstream(dir + "/site/main.layout.html")
      << "<header snip>Header</header>\n{slot}\n<footer snip>Footer</footer>\n";
  // Writes 200 pages, named p0 to p199.
  for (int i = 0; i < 200; ++i)
    std::ofstream(dir + "/site/pages/p" + std::to_string(i) + ".html") << page(i);
  return dir;
}

// Each iteration builds a fresh site with the timer paused, so only extract_snips is measured.
// Removing the site is untimed as well.
void BM_ExtractRun200Pages(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = make_site();
    state.ResumeTiming();
    auto r = plim::extract::extract_snips(dir);
    // A run on a fresh site must return success and report a change.
    if (!r || !*r) state.SkipWithError("extraction failed");
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ExtractRun200Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

// Extracts once before timing, so every timed run finds everything already extracted. Any run that
// reports a change fails the benchmark.
void BM_NoOpRun200Pages(benchmark::State& state) {
  std::string dir = make_site();
  if (auto r = plim::extract::extract_snips(dir); !r)
    state.SkipWithError("first extraction failed");
  for (auto _ : state) {
    auto r = plim::extract::extract_snips(dir);
    if (!r || *r) state.SkipWithError("the no-op run changed something");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_NoOpRun200Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
