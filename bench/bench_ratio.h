// Runs the registered benchmarks and prints, after Google Benchmark's own table, each measured
// case as a ratio of its time to the reference case named beside it, measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vellum::bench {

// Pairs of (case, reference) benchmark names whose time ratio is printed.
using TRatios = std::vector<std::pair<std::string, std::string>>;

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration)
        fTimes[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios(const TRatios& Ratios) const {
    for (const auto& [name, ref] : Ratios) {
      auto a = fTimes.find(name), b = fTimes.find(ref);
      if (a == fTimes.end() || b == fTimes.end() || b->second <= 0) continue;
      std::printf("ratio %-48s %7.2fx the time of %s\n", name.c_str(), a->second / b->second,
                  ref.c_str());
    }
  }

 private:
  std::map<std::string, double> fTimes;
};

// Keeps, by case name, the "min" statistic of the cases registered with repetitions and that
// statistic: the least noisy figure on a shared machine. Time is 0 for a case that did not run.
class TMinReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")
        fTimes[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  double Time(const std::string& Name) const {
    auto it = fTimes.find(Name);
    return it == fTimes.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> fTimes;
};

// The reference of the pixel loops: memcpy of Bytes bytes between two buffers.
inline void CopyBytes(benchmark::State& state, size_t Bytes) {
  std::vector<uint8_t> a(Bytes, 1), b(Bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), Bytes);
    benchmark::DoNotOptimize(b.data());
  }
}

// Writes a buffer well beyond the last-level cache, so that the next iteration starts cold.
inline void Evict() {
  static std::vector<uint8_t> junk(size_t{256} << 20, 1);
  static uint8_t v = 0;
  ++v;
  for (size_t i = 0; i < junk.size(); i += 64) junk[i] = v;
  benchmark::ClobberMemory();
}

// Runs Frame once per iteration, cold (after Evict, outside the timing) or warm.
template <class F>
void TimeFrames(benchmark::State& st, bool Cold, F Frame) {
  for (auto _ : st) {
    if (Cold) {
      st.PauseTiming();
      Evict();
      st.ResumeTiming();
    }
    Frame();
    benchmark::ClobberMemory();
  }
}

inline int RunWithRatios(int argc, char** argv, const TRatios& Ratios) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(Ratios);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vellum::bench
