// Filling and then reading every row of large images kept in memory and in a temporary file. The
// summary gives, per size, the file/memory time ratio, the cost per megapixel relative to the
// smallest size (flat means linear growth) and how much resident memory the image added (a file
// image must stay near zero: one row buffer, no leaked ones).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "imaging/imaging.h"

using namespace vellum;

namespace {

struct TSize {
  int32_t megapixels, width, height;
};
constexpr TSize kSizes[] = {{10, 4000, 2500}, {100, 10000, 10000}, {400, 20000, 20000}};

double ResidentMB() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

void FillThenRead(benchmark::State& state, TIELocation where) {
  const TSize& size = kSizes[state.range(0)];
  const double before = ResidentMB();
  TIEBitmap image;
  image.SetMinFileSize(where == ieFile ? 0 : std::numeric_limits<int64_t>::max());
  image.SetLocation(where);
  if (!image.Allocate(size.width, size.height, ie24RGB) || image.Location() != where) {
    state.SkipWithError("allocation failed");
    return;
  }
  const size_t rowLen = static_cast<size_t>(image.RowLen());
  uint64_t sum = 0;
  uint8_t value = 0;
  // One pass before timing, so that both kinds are measured once their pages exist (first-touch
  // faults of the memory block, first writes into the file's reserved blocks).
  for (bool warm = true;; warm = false) {
    if (!warm && !state.KeepRunning()) break;
    ++value;
    image.fAccess = {iedWrite};  // as fills do: rows about to be overwritten are not read in
    for (int32_t y = 0; y < size.height; ++y) std::memset(image.GetScanline(y), value, rowLen);
    image.fAccess = {iedRead, iedWrite};
    for (int32_t y = 0; y < size.height; ++y) {
      const uint8_t* row = image.GetScanline(y);
      uint64_t word = 0;
      for (size_t i = 0; i + 8 <= rowLen; i += 8) {
        uint64_t w;
        std::memcpy(&w, row + i, 8);
        word ^= w;
      }
      sum += word;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 *
                          static_cast<int64_t>(rowLen) * size.height);
  state.counters["MP"] = size.megapixels;
  state.counters["rss_growth_MB"] = ResidentMB() - before;
}

// Prints the usual table, then the ratios measured in this run.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || !r.counters.count("MP")) continue;
      const std::string name = r.benchmark_name();
      const int mp = static_cast<int>(r.counters.at("MP").value);
      const double perIteration = r.GetAdjustedRealTime();
      (name.rfind("File", 0) == 0 ? fFile : fMemory)[mp] = perIteration;
      fRss[name.substr(0, name.find('/'))][mp] = r.counters.at("rss_growth_MB").value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%6s %12s %12s %11s %14s %14s %12s %12s\n", "MP", "memory ms", "file ms",
                "file/memory", "memory ms/MP", "file ms/MP", "memory RSS+", "file RSS+");
    const int base = kSizes[0].megapixels;
    for (const TSize& s : kSizes) {
      const int mp = s.megapixels;
      if (!fMemory.count(mp) || !fFile.count(mp)) continue;
      std::printf("%6d %12.1f %12.1f %11.2f %8.2f (x%.2f) %8.2f (x%.2f) %9.0f MB %9.0f MB\n", mp,
                  fMemory[mp], fFile[mp], fFile[mp] / fMemory[mp], fMemory[mp] / mp,
                  (fMemory[mp] / mp) / (fMemory[base] / base), fFile[mp] / mp,
                  (fFile[mp] / mp) / (fFile[base] / base), fRss["Memory"][mp], fRss["File"][mp]);
    }
    std::printf("(x...: cost per megapixel relative to %d MP; 1.00 is linear growth)\n", base);
  }

 private:
  std::map<int, double> fMemory, fFile;
  std::map<std::string, std::map<int, double>> fRss;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Few iterations for the big images: one 400-megapixel pass moves 2.4 GB.
  const int iterations[] = {5, 2, 1};
  for (int i = 0; i < 3; ++i) {
    for (TIELocation where : {ieMemory, ieFile}) {
      benchmark::RegisterBenchmark(where == ieFile ? "File" : "Memory", FillThenRead, where)
          ->Arg(i)
          ->Iterations(iterations[i])
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
