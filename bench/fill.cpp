// Fill and SetTransparentColors on 24-bit images at 1920x1080 and 3840x2160, each beside its
// reference point in the same run: memset of the same byte count for the fill, memcpy of the same
// pixel rows for the transparent-colour scan. Ends with the ratios (ours / reference).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "imaging/bitmap/kernels/iepixelkernels.h"
#include "imaging/imaging.h"

using namespace vellum;

namespace {

const std::vector<std::vector<int64_t>> kSizes = {{1920, 1080}, {3840, 2160}};

int64_t PixelBytes(const benchmark::State& state) {
  return IEBitmapRowLen(state.range(0), 24) * state.range(1);
}

void BM_Fill24(benchmark::State& state) {
  TIEBitmap b(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)), ie24RGB,
              0.0);
  for (auto _ : state) {
    b.Fill(65280);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * PixelBytes(state));
}

void BM_Memset(benchmark::State& state) {
  std::vector<uint8_t> buf(static_cast<size_t>(PixelBytes(state)), 1);
  for (auto _ : state) {
    std::memset(buf.data(), 0x5A, buf.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * PixelBytes(state));
}

// A scene with something to find: black squares of 8 x 8 on a colour, one block in three.
void PaintScene(TIEBitmap& b) {
  b.Fill(double{0x3080C0});
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int32_t x = 0; x < b.Width(); ++x)
      if (((x / 8) + (y / 8)) % 3 == 0) std::memset(row + static_cast<int64_t>(x) * 3, 0, 3);
  }
}

void BM_TransparentColors24(benchmark::State& state) {
  TIEBitmap b(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)), ie24RGB,
              0.0);
  PaintScene(b);
  b.AlphaChannel();
  for (auto _ : state) {
    b.SetTransparentColors(TRGB(0, 0, 0), TRGB(8, 8, 8), 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * PixelBytes(state));
}

// The scan's row kernel alone in each version, for CPUs that lack AVX2 (or run VELLUM_NO_SIMD=1).
void BM_TransparentRows24(benchmark::State& state, const detail::TPixelKernels* kernels) {
  if (!kernels) {
    state.SkipWithError("not on this CPU");
    return;
  }
  TIEBitmap b(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)), ie24RGB,
              0.0);
  PaintScene(b);
  TIEBitmap* alpha = b.AlphaChannel();
  for (auto _ : state) {
    for (int32_t y = b.Height() - 1; y >= 0; --y)  // memory order: the bottom row comes first
      kernels->TransparentRow24(b.GetScanline(y), alpha->GetScanline(y), b.Width(), TRGB(0, 0, 0),
                                TRGB(8, 8, 8), 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * PixelBytes(state));
}

void BM_MemcpyRows(benchmark::State& state) {
  TIEBitmap src(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)), ie24RGB,
                0.0);
  PaintScene(src);
  TIEBitmap dst(src.Width(), src.Height(), ie24RGB, 0.0);
  // Both images are contiguous memory: their rows copied in one block, the fastest way there is.
  const size_t len = static_cast<size_t>(PixelBytes(state));
  for (auto _ : state) {
    std::memcpy(dst.Memory(), src.Memory(), len);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * PixelBytes(state));
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (const auto& size : kSizes) b->Args(size);
  // Medians of several runs: other work on the machine disturbs single runs.
  b->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_Fill24)->Apply(Sizes);
BENCHMARK(BM_Memset)->Apply(Sizes);
BENCHMARK(BM_TransparentColors24)->Apply(Sizes);
BENCHMARK(BM_MemcpyRows)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_TransparentRows24, Portable, &detail::PortablePixelKernels())->Apply(Sizes);
BENCHMARK_CAPTURE(BM_TransparentRows24, SSE2, &detail::SSE2PixelKernelTable())->Apply(Sizes);
BENCHMARK_CAPTURE(BM_TransparentRows24, AVX2, detail::AVX2PixelKernels())->Apply(Sizes);

// Keeps each benchmark's time per iteration (the median when repeated) for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      std::string name = r.run_name.str();
      name = name.substr(0, name.find("/repeats:"));
      if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !times.count(name))
        times[name] = r.GetAdjustedRealTime();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        times[name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  // Repetitions of the benchmarks are interleaved, so that a change in the machine's load falls on
  // both sides of a ratio; a flag on the command line still decides.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "\nRatios of medians (ours / reference; goals: fill <= 1.10, transparent colours <= 2.00)\n");
  for (const auto& size : kSizes) {
    char s[48];
    std::snprintf(s, sizeof s, "/%lld/%lld", static_cast<long long>(size[0]),
                  static_cast<long long>(size[1]));
    auto ratio = [&](const char* ours, const char* ref) {
      auto a = reporter.times.find(std::string(ours) + s);
      auto b = reporter.times.find(std::string(ref) + s);
      if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) return;
      std::printf("  %-28s %4lldx%-4lld vs %-14s %.2f\n", ours + 3, static_cast<long long>(size[0]),
                  static_cast<long long>(size[1]), ref + 3, a->second / b->second);
    };
    ratio("BM_Fill24", "BM_Memset");
    ratio("BM_TransparentColors24", "BM_MemcpyRows");
    for (const char* kernel : {"BM_TransparentRows24/Portable", "BM_TransparentRows24/SSE2",
                               "BM_TransparentRows24/AVX2"})
      ratio(kernel, "BM_MemcpyRows");
  }
  benchmark::Shutdown();
  return 0;
}
