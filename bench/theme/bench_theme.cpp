// The theme panel's work on the starter stylesheet: reading the fields and scales for the
// panel, and the saves it sends (one colour, a web font, both scales regenerated).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "theme/theme.h"

namespace {

// Reads the starter stylesheet from the source tree. A missing file yields an empty string rather
// than an abort.
std::string Starter() {
  std::ifstream in(PLIM_SOURCE_DIR "/starter/files/site/css/theme.css", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reports throughput as stylesheet bytes times iterations. It is called after the loop, once
// iterations() is final.
void Bytes(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void BM_Fields(benchmark::State& state) {
  std::string text = Starter();
  for (auto _ : state) {
    auto fields = plim::theme::fields(text);
    if (!fields) state.SkipWithError(fields.error().message().c_str());
    benchmark::DoNotOptimize(fields);
  }
  Bytes(state, text);
}
BENCHMARK(BM_Fields)->Unit(benchmark::kMicrosecond);

void BM_Scales(benchmark::State& state) {
  std::string text = Starter();
  for (auto _ : state) {
    auto scales = plim::theme::scales(text);
    // The starter stylesheet is expected to have exactly two scales, text and space; any other
    // count marks the run as failed.
    if (scales.size() != 2) state.SkipWithError("scales not recognised");
    benchmark::DoNotOptimize(scales);
  }
  Bytes(state, text);
}
BENCHMARK(BM_Scales)->Unit(benchmark::kMicrosecond);

void BM_ApplyColor(benchmark::State& state) {
  std::string text = Starter();
  for (auto _ : state) {
    // A single colour field change, the smallest save the panel sends.
    auto out = plim::theme::apply(text, {{"--brand-1", "oklch(0.5 0.1 160)"}});
    if (!out) state.SkipWithError(out.error().message().c_str());
    benchmark::DoNotOptimize(out);
  }
  Bytes(state, text);
}
BENCHMARK(BM_ApplyColor)->Unit(benchmark::kMicrosecond);

void BM_ApplyFont(benchmark::State& state) {
  std::string text = Starter();
  for (auto _ : state) {
    // A font stack whose family name has spaces, so the value carries quotes.
    auto out = plim::theme::apply(text, {{"--font-body", "\"Source Sans 3\", sans-serif"}});
    if (!out) state.SkipWithError(out.error().message().c_str());
    benchmark::DoNotOptimize(out);
  }
  Bytes(state, text);
}
BENCHMARK(BM_ApplyFont)->Unit(benchmark::kMicrosecond);

void BM_ApplyBothScales(benchmark::State& state) {
  std::string text = Starter();
  // Starts from the default scales and changes one setting in each, so both scales are regenerated
  // from values that differ from the defaults.
  plim::theme::Scale t = plim::theme::default_scale("text");
  plim::theme::Scale s = plim::theme::default_scale("space");
  t.MaxBase = 20;
  s.MinRatio = 1.4;
  for (auto _ : state) {
    auto out = plim::theme::apply_scales(text, {}, {{"text", {t, false}}, {"space", {s, false}}});
    if (!out) state.SkipWithError(out.error().message().c_str());
    benchmark::DoNotOptimize(out);
  }
  Bytes(state, text);
}
BENCHMARK(BM_ApplyBothScales)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
