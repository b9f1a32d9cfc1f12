// Pixel-format conversion of a 1920 x 1080 image, each case against memcpy of the bytes it writes.
#include <random>

#include "bench_ratio.h"
#include "imaging/imaging.h"

namespace {

using namespace vellum;

constexpr int kW = 1920, kH = 1080;

void Memcpy(benchmark::State& state) {
  // The argument is bytes per pixel written: 3 gives 1920 * 1080 * 3 = 6220800 bytes.
  bench::CopyBytes(state, static_cast<size_t>(kW) * kH * state.range(0));
}

void Convert(benchmark::State& state, TIEPixelFormat from, TIEPixelFormat to) {
  TIEBitmap src(kW, kH, from);
  // Seeded with a constant, so every case and run converts the same noise, which has no flat
  // areas.
  std::mt19937 rng(3);
  for (int y = 0; y < kH; ++y) {
    uint8_t* row = src.GetScanline(y);
    for (int64_t i = 0; i < src.RowLen(); ++i) row[i] = static_cast<uint8_t>(rng());
  }
  TIEBitmap b;
  for (auto _ : state) {
    // SetPixelFormat converts b in place, so the source format has to be restored before each
    // conversion. The pause keeps that copy out of the measured time.
    state.PauseTiming();
    b.Assign(&src);
    state.ResumeTiming();
    b.SetPixelFormat(to);
  }
}

// These arguments form the names Memcpy/1, /3 and /4 that main pairs with the conversions.
BENCHMARK(Memcpy)->Arg(1)->Arg(3)->Arg(4);
BENCHMARK_CAPTURE(Convert, rgb24_to_gray8, ie24RGB, ie8g);
BENCHMARK_CAPTURE(Convert, gray8_to_rgb24, ie8g, ie24RGB);
BENCHMARK_CAPTURE(Convert, rgb24_to_rgba32, ie24RGB, ie32RGB);
BENCHMARK_CAPTURE(Convert, rgba32_to_rgb24, ie32RGB, ie24RGB);
BENCHMARK_CAPTURE(Convert, rgb24_to_cmyk, ie24RGB, ieCMYK);
BENCHMARK_CAPTURE(Convert, rgb24_to_palette8, ie24RGB, ie8p);

}  // namespace

int main(int argc, char** argv) {
  // Each reference matches the target's bytes per pixel: 1 for gray and palette, 3 for 24-bit, 4
  // for 32-bit and CMYK.
  return vellum::bench::RunWithRatios(argc, argv,
                                      {{"Convert/rgb24_to_gray8", "Memcpy/1"},
                                       {"Convert/gray8_to_rgb24", "Memcpy/3"},
                                       {"Convert/rgb24_to_rgba32", "Memcpy/4"},
                                       {"Convert/rgba32_to_rgb24", "Memcpy/3"},
                                       {"Convert/rgb24_to_cmyk", "Memcpy/4"},
                                       {"Convert/rgb24_to_palette8", "Memcpy/1"}});
}
