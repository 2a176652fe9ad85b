// Photo processing on the sizes owners upload: a 4000 x 3000 camera JPEG (real and smooth
// synthetic) and a 3000 x 3000 PNG with alpha, end to end and stage by stage (header,
// decode, area-average shrink, encode), so a regression shows where it comes from.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "photo/codec.h"
#include "photo/header.h"
#include "photo/orientation.h"
#include "photo/process.h"
#include "photo/resize.h"

namespace {

// Reads a generated test photo whole, in binary mode. A missing or empty file aborts the process,
// so no benchmark ends up timing an empty input.
std::string photo(const std::string& name) {
  std::ifstream in(PLIM_SHARED_DIR "/testdata/photos/generated/" + name, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (s.empty()) std::abort();
  return s;
}

// The function-local static array reads all four files on the first call only, and every later
// call returns a reference to the same cached bytes. `which` is 0 to 3, in the order of kNames,
// and is not range-checked.
const std::string& input(int which) {
  static const std::string files[] = {photo("photo_real_4000x3000.jpg"),
                                      photo("photo_4000x3000.jpg"), photo("alpha_3000x3000.png"),
                                      photo("orient6_3000x2000.jpg")};
  return files[which];
}

// Labels that run parallel to input(): kNames[i] names the file that input(i) returns.
const char* kNames[] = {"real_4000x3000_jpg", "smooth_4000x3000_jpg", "alpha_3000x3000_png",
                        "orient6_3000x2000_jpg"};

void BM_Process(benchmark::State& state) {
  const std::string& bytes = input(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  for (auto _ : state) {
    auto p = plim::photo::Process(bytes, "photo", "");
    if (!p) std::abort();
    benchmark::DoNotOptimize(p->bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
// DenseRange(0, 3) runs one case for each input, 0, 1, 2 and 3, so every file is timed end to end.
BENCHMARK(BM_Process)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Header(benchmark::State& state) {
  const std::string& bytes = input(0);
  for (auto _ : state) benchmark::DoNotOptimize(plim::photo::ReadHeader(bytes));
}
BENCHMARK(BM_Header);

void BM_Decode(benchmark::State& state) {
  const std::string& bytes = input(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  // The header is read once, outside the loop, so only decoding is timed. Its result is
  // dereferenced without a check.
  auto h = plim::photo::ReadHeader(bytes);
  for (auto _ : state) {
    auto img = plim::photo::Decode(bytes, *h);
    if (!img) std::abort();
    benchmark::DoNotOptimize(img->row(0));
  }
}
// Only the real camera JPEG (0) and the alpha PNG (2) are decoded here.
BENCHMARK(BM_Decode)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Downsample(benchmark::State& state) {
  const std::string& bytes = input(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  auto img = plim::photo::Decode(bytes, *plim::photo::ReadHeader(bytes));
  const int rotation = static_cast<int>(state.range(1));
  for (auto _ : state) {
    // A rotation above 1 goes through Oriented first, so the timed step includes reorienting. A
    // rotation of 1 shrinks the decoded image as it is.
    plim::photo::View v = rotation > 1 ? plim::photo::Oriented(*img, rotation).view() : img->view();
    // Fits the longer side to 2048 and keeps the aspect ratio with integer division. For example,
    // a 4000 x 3000 view gives 2048 x 1536, and a 3000 x 4000 view gives 1536 x 2048.
    int w = v.width >= v.height ? 2048 : v.width * 2048 / v.height;
    int h = v.width >= v.height ? v.height * 2048 / v.width : 2048;
    auto out = plim::photo::downsample(v, w, h);
    if (!out) std::abort();
    benchmark::DoNotOptimize(out->row(0));
  }
}
// Each Args pair is {input, rotation}: the real JPEG upright, the real JPEG with rotation 6, and
// the PNG upright.
BENCHMARK(BM_Downsample)->Args({0, 1})->Args({0, 6})->Args({2, 1})->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state) {
  const bool png = state.range(0) == 2;
  const std::string& bytes = input(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  auto img = plim::photo::Decode(bytes, *plim::photo::ReadHeader(bytes));
  // Shrinks once before the loop so only encoding is timed. The target is 2048 x 1536 for the 4:3
  // JPEG and 2048 x 2048 for the square PNG, which keeps each aspect ratio.
  auto small = plim::photo::downsample(img->view(), 2048, png ? 2048 : 1536);
  for (auto _ : state) {
    auto out =
        png ? plim::photo::EncodePNG(small->view()) : plim::photo::EncodeJPEG(small->view(), 85);
    if (!out) std::abort();
    benchmark::DoNotOptimize(out->data());
  }
}
// Only input 2 takes the PNG encoder; input 0 takes the JPEG encoder.
BENCHMARK(BM_Encode)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
