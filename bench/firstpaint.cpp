// A 100-megapixel 24-bit image with an alpha channel, from decoded pixels to the first paint: the
// image is allocated, the decoded rows and opacities are copied in, and a 1920 x 1080 window of it
// is blended onto a back buffer; the image is then freed, as a viewer moving to the next picture of
// the same size does. The reference is a memcpy of the same bytes into memory already touched.
// Fresh pages cost a fault each on first touch; the allocator's kept blocks avoid them from the
// second image on, which every iteration after the first measures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "imaging/imaging.h"

using namespace vellum;

namespace {

constexpr int32_t kW = 10000, kH = 10000;

const std::vector<uint8_t>& Decoded() {
  static std::vector<uint8_t> rows = [] {
    std::vector<uint8_t> v(size_t{kW} * kH * 4);
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < v.size(); i += 4) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      std::memcpy(&v[i], &x, 4);
    }
    return v;
  }();
  return rows;
}

void FirstPaint(benchmark::State& st) {
  // A viewer of pictures this large keeps one freed image's blocks (the default keeps 64 MiB).
  GetGlobalSettings()->SetLargeBlockCache(int64_t{1} << 30);
  const std::vector<uint8_t>& decoded = Decoded();
  TIEBitmap back(1920, 1080, ie24RGB);
  for (auto _ : st) {
    TIEBitmap image;
    image.SetMinFileSize(int64_t{1} << 40);
    if (!image.Allocate(kW, kH, ie24RGB)) {
      st.SkipWithError("no memory");
      return;
    }
    TIEBitmap* alpha = image.AlphaChannel();
    const uint8_t* rgb = decoded.data();
    const uint8_t* a = decoded.data() + size_t{kW} * kH * 3;
    for (int32_t y = 0; y < kH; ++y) {
      std::memcpy(image.GetScanline(y), rgb + size_t{kW} * 3 * y, size_t{kW} * 3);
      std::memcpy(alpha->GetScanline(y), a + size_t{kW} * y, kW);
    }
    alpha->fFull = false;
    image.RenderToTIEBitmapEx(&back, 0, 0, 1920, 1080, 0, 0, 1920, 1080);
    benchmark::DoNotOptimize(back.GetScanline(0));
  }
}

void MemcpyTouched(benchmark::State& st) {
  const std::vector<uint8_t>& decoded = Decoded();
  std::vector<uint8_t> to(decoded.size(), 1);
  for (auto _ : st) {
    std::memcpy(to.data(), decoded.data(), decoded.size());
    benchmark::ClobberMemory();
  }
}

void Register(const char* name, void (*fn)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, fn)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3)
      ->Repetitions(3)
      ->ComputeStatistics(
          "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ReportAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Decoded();
  Register("first_paint_100mp", FirstPaint);
  Register("memcpy_touched_100mp", MemcpyTouched);
  bench::TMinReporter c;
  benchmark::RunSpecifiedBenchmarks(&c);
  const double ours = c.Time("first_paint_100mp"), ref = c.Time("memcpy_touched_100mp");
  std::printf("\nRatio (goal in brackets)\n");
  std::printf(
      "  100 MP decoded pixels to first paint / memcpy into touched memory  %6.2f  [<= 2]\n",
      ref > 0 ? ours / ref : 0.0);
  benchmark::Shutdown();
  return 0;
}
