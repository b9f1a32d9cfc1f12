// A 10000 x 10000 24-bit image with an alpha channel fitted to a 1920 x 1080 view over a
// chessboard: the repaint at an unchanged zoom with no filter (nearest) against the same repaint
// with a filter, which draws from the layer's zoom cache once the first filtered paint has filled
// it, so it should cost about a 1:1 blend. Also the first filtered paint after the zoom changed,
// the one wait a person sees, with no goal. On 1 thread and on all. Before timing, the view is
// checked to be settled (so the filter is used), the filtered frame to differ from the nearest one
// and to stay byte for byte the same over repaints and thread counts, and the cache to be built
// once for them. The filter is bilinear: the view's default zoom filter is none, which is nearest.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "imaging/imaging.h"
#include "imaging/view/iezoomcache.h"
#include "platform/headless/headless.h"
#include "platform/os/threadpool.h"
#include "view_bench.h"

using namespace vellum;

namespace {

constexpr int32_t kVW = 1920, kVH = 1080, kIW = 10000, kIH = 10000;

struct TView {
  std::unique_ptr<TForm> form;
  TIEImageView* view = nullptr;
  TView() {
    view = bench::OpenChessboardView(form, kVW, kVH);
    // Smooth colours with some noise, and an alpha that runs from clear to opaque in blocks.
    TIEBitmap* b = view->IEBitmap();
    b->SetMinFileSize(int64_t{1} << 50);
    b->Allocate(kIW, kIH, ie24RGB, 0.0, 255);
    TIEBitmap* a = b->AlphaChannel();
    uint32_t seed = 2463534242u;
    for (int32_t y = 0; y < kIH; ++y) {
      auto* p = static_cast<uint8_t*>(b->GetScanline(y));
      auto* q = static_cast<uint8_t*>(a->GetScanline(y));
      for (int32_t x = 0; x < kIW; ++x, p += 3) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        p[0] = static_cast<uint8_t>(x * 255 / kIW + (seed & 7));
        p[1] = static_cast<uint8_t>(y * 255 / kIH);
        p[2] = static_cast<uint8_t>((x + y) & 255);
        q[x] = static_cast<uint8_t>(((x / 60) * 37 + (y / 50) * 11) & 255);
      }
    }
    a->fFull = false;
    b->Changed();
    view->Update();
    view->Fit();
    Settle();
    Frame();
  }
  void Settle() { bench::SettleView(view); }
  void Frame() { bench::RecomposeView(view); }
  // The fitted zoom, with Filter, settled and painted once (which fills the cache if filtered).
  void Place(TResampleFilter Filter) {
    view->SetZoomFilter(Filter);
    view->Fit();
    Settle();
    Frame();
  }
  // Another zoom, settled and painted: the next paint at the fitted zoom resamples anew.
  void Away() {
    view->SetZoom(view->GetZoom() * 0.9);
    Settle();
    Frame();
  }
  int64_t Builds() const {
    auto* layer = dynamic_cast<TIEImageLayer*>(view->GetLayer(0));
    TIEZoomCache* cache = layer ? layer->ZoomCache() : nullptr;
    return cache ? cache->Builds() : 0;
  }
  std::vector<uint8_t> Pixels() const { return bench::BackBufferPixels(view); }
};

TView& View() {
  static TView v;
  return v;
}

constexpr TResampleFilter kFilter = rfBilinear;
const char* FilterName(TResampleFilter F) { return F == rfNone ? "nearest" : "bilinear"; }

std::string Name(const char* what, TResampleFilter F, int Threads) {
  return std::string(what) + "/" + FilterName(F) + (Threads == 1 ? "/t1" : "/tall");
}

// What must hold for the figures to mean what they say; false, with the reason printed, if not.
bool Check() {
  TView& v = View();
  bool ok = true;
  auto fail = [&ok](const char* what) {
    std::printf("  FAILED: %s\n", what);
    ok = false;
  };
  std::printf("Checks (zoom %.4f %%, zoomed %d x %d)\n", v.view->GetZoom(), v.view->AxisX().Zoomed,
              v.view->AxisY().Zoomed);
  GetGlobalSettings()->SetThreadCount(1);
  v.Place(rfNone);
  const std::vector<uint8_t> nearest = v.Pixels();
  std::vector<uint8_t> first;
  for (int threads : {1, AvailableCores()}) {
    GetGlobalSettings()->SetThreadCount(threads);
    v.Place(kFilter);
    v.Away();
    const int64_t before = v.Builds();
    v.Place(kFilter);
    if (v.view->ViewStable() != 0) fail("the view has not settled");
    if (v.Builds() != before + 1) fail("the first filtered paint did not build the cache once");
    const std::vector<uint8_t> a = v.Pixels();
    const int64_t built = v.Builds();
    v.Frame();
    const std::vector<uint8_t> b = v.Pixels();
    v.Frame();
    if (v.Builds() != built) fail("a repaint at the same zoom rebuilt the cache");
    if (a != b || b != v.Pixels()) fail("the filtered repaints differ");
    if (a == nearest) fail("the filtered frame is the nearest one: no filter was used");
    if (first.empty())
      first = a;
    else if (a != first)
      fail("the filtered frame differs between 1 thread and all");
  }
  std::printf("  %s: settled, cache built once per zoom, repaints byte-identical: %s\n",
              FilterName(kFilter), ok ? "yes" : "no");
  GetGlobalSettings()->SetThreadCount(0);
  return ok;
}

void Register(const std::string& Name, bool Once, std::function<void(benchmark::State&)> Fn) {
  auto* b = benchmark::RegisterBenchmark(Name.c_str(), Fn)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Repetitions(3)
                ->ComputeStatistics("min",
                                    [](const std::vector<double>& v) {
                                      return *std::min_element(v.begin(), v.end());
                                    })
                ->ReportAggregatesOnly(true);
  if (Once)
    b->Iterations(3);
  else
    b->MinTime(0.3);
}

void RegisterAll() {
  for (int threads : {1, AvailableCores()}) {
    for (TResampleFilter f : {rfNone, kFilter}) {
      Register(Name("repaint", f, threads), false, [f, threads](benchmark::State& st) {
        TView& v = View();
        GetGlobalSettings()->SetThreadCount(threads);
        v.Place(f);
        const int64_t built = v.Builds();
        for (auto _ : st) {
          v.Frame();
          benchmark::ClobberMemory();
        }
        if (v.Builds() != built) st.SkipWithError("the zoom cache was rebuilt");
        GetGlobalSettings()->SetThreadCount(0);
      });
    }
    // From another zoom back to the fitted one: the view shows the image unfiltered at once,
    // untimed here, and once it has settled paints it filtered, resampled anew: that paint.
    Register(Name("first_paint", kFilter, threads), true, [threads](benchmark::State& st) {
      TView& v = View();
      GetGlobalSettings()->SetThreadCount(threads);
      v.Place(kFilter);
      bool once = true;  // each timed paint resampled, and only it
      for (auto _ : st) {
        st.PauseTiming();
        v.Away();
        v.view->Fit();
        Application()->ProcessMessages();
        const int64_t before = v.Builds();
        st.ResumeTiming();
        v.Settle();
        benchmark::ClobberMemory();
        once = once && v.Builds() == before + 1;
      }
      if (v.view->ViewStable() != 0 || !once)
        st.SkipWithError("the paint after the zoom was not the filtered one");
      GetGlobalSettings()->SetThreadCount(0);
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  View();
  if (!Check()) return 1;
  RegisterAll();
  bench::TMinReporter col;
  benchmark::RunSpecifiedBenchmarks(&col);
  auto t = [&](const std::string& n) { return col.Time(n); };
  std::printf("\nFit to window, 100 MP image with alpha, 1920 x 1080 view (goal in brackets)\n");
  for (int threads : {1, AvailableCores()}) {
    const char* label = threads == 1 ? "1 thread" : "all threads";
    const double nearest = t(Name("repaint", rfNone, threads));
    const double filtered = t(Name("repaint", kFilter, threads));
    const double first = t(Name("first_paint", kFilter, threads));
    std::printf("  %-11s filtered repaint / nearest repaint  %6.2f  [<= 2]\n", label,
                nearest > 0 ? filtered / nearest : 0.0);
    std::printf("  %-11s first filtered paint after a zoom  %6.1f ms, %.0fx the nearest repaint\n",
                label, first, nearest > 0 ? first / nearest : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
