// An owner's text save on the 200-page article site (scripts/bench-article-site) against a
// plain reload and an editing reload of the same site: a save loads the site twice (to check
// the version, then to validate the result) and writes the content file, and should cost no
// more than the reload the dev server makes after any file change.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/context.h"
#include "editstore/store.h"
#include "extract/editing.h"
#include "extract/extract.h"
#include "site/load.h"
#include "site/snip_queries.h"

namespace {

using plim::editstore::ContentEdit;
using plim::editstore::PageEdit;
using plim::editstore::Store;
using plim::editstore::StoreOptions;
using plim::editstore::Update;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "bench site: %s\n", why.c_str());
  std::abort();
}

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The article site with one tagged paragraph on /article1 and a tagged aside in the layout,
// extracted; returns the folder.
struct BenchSite {
  std::string dir;
  std::string page_snip;    // on /article1
  std::string shared_snip;  // in the layout
};

const BenchSite& bench_site() {
  static const BenchSite site = [] {
    BenchSite s;
    std::string tmpl = (std::filesystem::temp_directory_path() / "plim-bench-XXXXXX").string();
    s.dir = ::mkdtemp(tmpl.data());
    std::string cmd =
        std::string(PLIM_SOURCE_DIR) + "/scripts/bench-article-site " + s.dir + " 200";
    if (std::system(cmd.c_str()) != 0) die("scripts/bench-article-site failed");
    std::string page = s.dir + "/site/article1.html";
    std::string text = read(page);
    std::ofstream(page) << "<p snip=\"lead\">The lead paragraph.</p>\n" << text;
    std::string layout = s.dir + "/site/main.layout.html";
    text = read(layout);
    auto at = text.find("<footer>");
    if (at == std::string::npos) die("layout without a footer");
    text.insert(at, "<aside snip=\"footer\">Baked fresh every morning.</aside>");
    std::ofstream(layout) << text;
    if (auto r = plim::extract::extract_snips(s.dir); !r) die(r.error().message());
    auto p = plim::site::load(s.dir);
    if (!p) die(p.error().message());
    for (const auto& [id, e] : (*p)->content_index) {
      if (e.Label == "lead") s.page_snip = id;
      if (e.Label == "footer") s.shared_snip = id;
    }
    return s;
  }();
  return site;
}

void BM_PlainReload(benchmark::State& state) {
  const BenchSite& s = bench_site();
  for (auto _ : state) {
    auto p = plim::site::load(s.dir);
    if (!p) state.SkipWithError(p.error().message().c_str());
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_PlainReload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EditingReload(benchmark::State& state) {
  const BenchSite& s = bench_site();
  auto ctx = plim::Context::background();
  for (auto _ : state) {
    auto p = plim::extract::load_editing(ctx, s.dir);
    if (!p) state.SkipWithError(p.error().message().c_str());
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_EditingReload)->Unit(benchmark::kMillisecond)->UseRealTime();

// Saves of one snip through `store`, alternating its text; `form` fills the update.
template <class Fill>
void run_saves(benchmark::State& state, Fill form, bool time_the_read = false) {
  const BenchSite& s = bench_site();
  StoreOptions o;
  o.root = s.dir;
  o.publish = [](std::shared_ptr<const plim::site::Project> p) { benchmark::DoNotOptimize(p); };
  Store store(o);
  int n = 0;
  for (auto _ : state) {
    // The editor reads the page's context (and its version) before each save.
    if (!time_the_read) state.PauseTiming();
    auto doc = store.read();
    if (!doc) {
      state.SkipWithError(doc.error().message().c_str());
      return;
    }
    if (!time_the_read) state.ResumeTiming();
    Update u = form(s, doc->version, (++n % 2) ? "Edited <b>text</b>." : "The lead paragraph.");
    auto st = store.save(u);
    if (!st) state.SkipWithError(st.error().message().c_str());
  }
}

void BM_PageSaveOfOnePageRegion(benchmark::State& state) {
  run_saves(state, [](const BenchSite& s, const std::string& version, const char* text) {
    Update u;
    PageEdit e;
    e.version = version;
    e.route = "/article1";
    e.changes = std::vector<ContentEdit>{{s.page_snip, text}};
    u.page = e;
    return u;
  });
}
BENCHMARK(BM_PageSaveOfOnePageRegion)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole round of one edit: the editor's read of the changed site, then the save.
void BM_ReadAndPageSave(benchmark::State& state) {
  run_saves(
      state,
      [](const BenchSite& s, const std::string& version, const char* text) {
        Update u;
        PageEdit e;
        e.version = version;
        e.route = "/article1";
        e.changes = std::vector<ContentEdit>{{s.page_snip, text}};
        u.page = e;
        return u;
      },
      true);
}
BENCHMARK(BM_ReadAndPageSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SnipSave(benchmark::State& state) {
  run_saves(state, [](const BenchSite& s, const std::string& version, const char* text) {
    Update u;
    u.version = version;
    u.id = s.page_snip;
    u.content = text;
    return u;
  });
}
BENCHMARK(BM_SnipSave)->Unit(benchmark::kMillisecond)->UseRealTime();

// A region of the layout shows on every page, so the save checks how each page shows it.
void BM_PageSaveOfASharedRegion(benchmark::State& state) {
  run_saves(state, [](const BenchSite& s, const std::string& version, const char* text) {
    Update u;
    PageEdit e;
    e.version = version;
    e.route = "/article1";
    e.changes = std::vector<ContentEdit>{{s.shared_snip, text}};
    u.page = e;
    return u;
  });
}
BENCHMARK(BM_PageSaveOfASharedRegion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
