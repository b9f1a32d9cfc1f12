// The resampler and the blur on a 24-bit 1920 x 1080 image, each against memcpy of the rows it
// writes.
#include <random>

#include "bench_ratio.h"
#include "imaging/imaging.h"

namespace {

using namespace vellum;

// Each benchmark is registered with its sizes as arguments, which become part of its name, and
// main pairs those names with the Memcpy run of the same output size. Changing a size or a capture
// name therefore means changing the strings in main too.
constexpr int kW = 1920, kH = 1080;

void Randomise(TIEBitmap& b) {
  // The fixed seed gives the same pixels on every run, so timings stay comparable.
  std::mt19937 rng(7);
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int64_t i = 0; i < b.RowLen(); ++i) row[i] = static_cast<uint8_t>(rng());
  }
}

void Memcpy(benchmark::State& state) {
  // Three bytes per pixel: 960 x 540 gives 1,555,200 bytes.
  bench::CopyBytes(state, static_cast<size_t>(state.range(0)) * state.range(1) * 3);
}

void Resample(benchmark::State& state, TResampleFilter filter) {
  TIEBitmap src(kW, kH, ie24RGB);
  Randomise(src);
  TIEBitmap dst(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                ie24RGB);
  for (auto _ : state) IEResampleBitmap(&src, &dst, filter);
}

void Blur(benchmark::State& state) {
  TIEBitmap b(kW, kH, ie24RGB);
  Randomise(b);
  // The blur works in place, so each iteration after the first starts from already blurred pixels.
  for (auto _ : state) IEGaussianBlur(&b, static_cast<double>(state.range(0)));
}

BENCHMARK(Memcpy)->Args({kW / 2, kH / 2})->Args({kW * 2, kH * 2})->Args({kW, kH});
BENCHMARK_CAPTURE(Resample, nearest, rfNearest)->Args({kW / 2, kH / 2})->Args({kW * 2, kH * 2});
BENCHMARK_CAPTURE(Resample, bilinear, rfBilinear)->Args({kW / 2, kH / 2})->Args({kW * 2, kH * 2});
BENCHMARK_CAPTURE(Resample, bicubic, rfBicubic)->Args({kW / 2, kH / 2})->Args({kW * 2, kH * 2});
BENCHMARK_CAPTURE(Resample, lanczos3, rfLanczos3)->Args({kW / 2, kH / 2})->Args({kW * 2, kH * 2});
BENCHMARK(Blur)->Arg(2)->Arg(8);

}  // namespace

int main(int argc, char** argv) {
  // These suffixes spell out kW / 2, kH / 2 and kW * 2, kH * 2 as they appear in the benchmark
  // names.
  const std::string half = "/960/540", twice = "/3840/2160";
  vellum::bench::TRatios ratios;
  for (const char* f : {"nearest", "bilinear", "bicubic", "lanczos3"})
    for (const std::string& size : {half, twice})
      ratios.push_back({std::string("Resample/") + f + size, "Memcpy" + size});
  ratios.push_back({"Blur/2", "Memcpy/1920/1080"});
  ratios.push_back({"Blur/8", "Memcpy/1920/1080"});
  return vellum::bench::RunWithRatios(argc, argv, ratios);
}
