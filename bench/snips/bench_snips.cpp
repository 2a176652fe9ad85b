// The content file on its hot paths: decoding and re-encoding a 5 MiB file, and sanitising
// 1 MiB of rich text as an owner sends it, as it is stored (already sanitised), as a sloppy
// paste that needs tree repair, and one tag with 100,000 attributes.
#include <benchmark/benchmark.h>

#include <string>

#include "snips/sanitize.h"
#include "snips/store.h"

namespace {

// A content file just under 5 MiB: 200 pages of 25 rich snips each.
std::string big_content() {
  std::string s = R"({"pages":{)";
  int id = 0;
  for (int p = 0; p < 200; ++p) {
    if (p) s += ',';
    s += "\"/page" + std::to_string(p) + R"(":{"title":"Page","snips":{)";
    for (int k = 0; k < 25; ++k, ++id) {
      if (k) s += ',';
      char buf[16];
      std::snprintf(buf, sizeof buf, "s%09d", id);
      s += std::string("\"") + buf + R"(":{"label":"Intro","content":")";
      s += std::string(900, 'x');
      s += R"( \u003cb\u003ebold\u003c/b\u003e"})";
    }
    s += "}}";
  }
  s += R"(},"shared":{"snips":{}}})";
  return s;
}

// Rich text as an owner's editor sends it, up to `limit` bytes.
std::string rich_text(size_t limit = (1 << 20) - 200) {
  std::string s;
  while (s.size() < limit) {
    s +=
        R"(<p style="text-align: center">Fresh <b>bread</b> and <a href="/menu" target="_blank">pastries</a> every )";
    s +=
        R"(morning.<br>Open <em>daily</em> &amp; <span class="x">weekends</span>.</p><ul><li>Rye</li><li>Sourdough</li></ul>)";
  }
  return s;
}

// Sanitises `text` once per iteration and reports the throughput in input bytes.
void sanitize_each_iteration(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto out = plim::snips::Sanitize(text);
    if (!out) state.SkipWithError(out.error().message().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void BM_DecodeEncode5MiB(benchmark::State& state) {
  std::string text = big_content();
  for (auto _ : state) {
    auto d = plim::snips::Decode(text);
    if (!d || !d->index) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(d->store.Bytes());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeEncode5MiB)->Unit(benchmark::kMillisecond);

void BM_Sanitize1MiB(benchmark::State& state) {
  std::string text = rich_text();
  sanitize_each_iteration(state, text);
}
BENCHMARK(BM_Sanitize1MiB)->Unit(benchmark::kMillisecond);

// Misnested formatting and a table: markup only tree construction repairs.
void BM_SanitizeRepair1MiB(benchmark::State& state) {
  std::string text;
  while (text.size() < (1 << 20) - 200) {
    text += "<p>Fresh <b>bread <i>and</b> pastries</i><table><tr><td>Rye</td></tr></table></p>";
  }
  sanitize_each_iteration(state, text);
}
BENCHMARK(BM_SanitizeRepair1MiB)->Unit(benchmark::kMillisecond);

void BM_SanitizeStored1MiB(benchmark::State& state) {
  // Sanitising adds a little (the ";" of styles, a link's rel), so start below the limit.
  auto stored = plim::snips::Sanitize(rich_text(900 << 10));
  if (!stored) return state.SkipWithError(stored.error().message().c_str());
  sanitize_each_iteration(state, *stored);
}
BENCHMARK(BM_SanitizeStored1MiB)->Unit(benchmark::kMillisecond);

void BM_SanitizeManyAttributes(benchmark::State& state) {
  std::string text = "<a";
  for (int i = 0; i < 100000; ++i) text += " a" + std::to_string(i);
  text += ">x</a>";
  sanitize_each_iteration(state, text);
}
BENCHMARK(BM_SanitizeManyAttributes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
