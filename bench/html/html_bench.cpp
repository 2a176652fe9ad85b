// Throughput of the html module on about 1 MiB of typical page HTML, with Gumbo's own parse
// (its C tree, no conversion) as the peer.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include "html/escape.h"
#include "html/parse.h"
#include "html/serialize.h"
#include "html/tokenizer.h"
#include "typical_page.h"

namespace plim::html::bench {
namespace {

// 1 << 20 is 1048576 bytes, the target size of both inputs.
constexpr std::size_t kSize = 1 << 20;

// Built on the first call and kept in a static, so generating it stays out of every timing.
const std::string& page() {
  static const std::string p = typical_page(kSize);
  return p;
}
// Sections only, with no head or html wrapper, as input for the fragment parsers.
const std::string& body() {
  static const std::string b = typical_body(kSize);
  return b;
}

// Pulls tokens until end_of_input. The count is passed to DoNotOptimize so the loop is not
// removed.
void BM_Tokenize(benchmark::State& state) {
  const std::string& in = page();
  for (auto _ : state) {
    Tokenizer tz(in);
    std::size_t tokens = 0;
    while (tz.next().kind != TokenKind::end_of_input) ++tokens;
    benchmark::DoNotOptimize(tokens);
  }
  // Input bytes times iterations lets the report show throughput next to time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond);

void BM_ParseFragment(benchmark::State& state) {
  const std::string& in = body();
  for (auto _ : state) {
    // Parsed as the children of a div, the same context the Gumbo peer uses.
    auto tree = parse_fragment(in, "div");
    if (!tree) state.SkipWithError(tree.error().message().c_str());
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_ParseFragment)->Unit(benchmark::kMillisecond);

void BM_ParseDocument(benchmark::State& state) {
  const std::string& in = page();
  for (auto _ : state) {
    auto tree = parse_document(in);
    if (!tree) state.SkipWithError(tree.error().message().c_str());
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond);

// The peer: Gumbo alone, its own allocator, its own tree destroyed afterwards.
void BM_GumboFragmentOnly(benchmark::State& state) {
  const std::string& in = body();
  GumboOptions options = kGumboDefaultOptions;
  // Same div context and input as BM_ParseFragment, so the two timings compare like for like.
  options.fragment_context = GUMBO_TAG_DIV;
  options.max_errors = 0;
  for (auto _ : state) {
    GumboOutput* out = gumbo_parse_with_options(&options, in.data(), in.size());
    benchmark::DoNotOptimize(out);
    // Each tree is freed inside the loop, so freeing is timed, as it is for plim's tree when
    // `tree` leaves scope each iteration.
    gumbo_destroy_output(&options, out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_GumboFragmentOnly)->Unit(benchmark::kMillisecond);

void BM_SerializeFragment(benchmark::State& state) {
  // Parsed once outside the loop, so only serialize_children is timed.
  auto tree = parse_fragment(body(), "div");
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = serialize_children(*tree, tree->root());
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  // Uses the output's size, which can differ from the input's after serialization.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SerializeFragment)->Unit(benchmark::kMillisecond);

void BM_Unescape(benchmark::State& state) {
  const std::string& in = page();
  // Unescapes the whole page, markup included, not just its text.
  for (auto _ : state) benchmark::DoNotOptimize(unescape(in));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_Unescape)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plim::html::bench

BENCHMARK_MAIN();
