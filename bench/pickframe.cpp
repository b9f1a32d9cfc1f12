// The frame after a pick: a 24 MP photo (6000 x 4000, 24-bit, no alpha channel yet) fitted to a
// 1920 x 1080 view over a chessboard, smooth zoom on as the viewer has it, and a pick (the
// processing component's RemoveBackground at a pixel) that clears a 1500 x 1000 patch of one
// colour. Timed: the paint after the pick, until the view shows the filtered frame (the pick
// itself untimed), against a repaint of the unchanged image at the same zoom (the picked image, a
// recomposition from the zoom cache blended over the chessboard). The pick reports the box it
// changed, so the frame resamples only the tiles over it. Each round undoes the pick, untimed. On
// one thread and on all. Before timing, the frame after a pick is checked to resample fewer pixels
// than the whole frame and to match, byte for byte, the frame the view paints after forgetting
// every tile.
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

constexpr int32_t kVW = 1920, kVH = 1080, kIW = 6000, kIH = 4000;
// The patch of one colour the pick clears, and the pixel picked.
constexpr int32_t kPatchX = 900, kPatchY = 700, kPatchW = 1500, kPatchH = 1000;

struct TView {
  std::unique_ptr<TForm> form;
  TIEImageView* view = nullptr;
  TView() {
    view = bench::OpenChessboardView(form, kVW, kVH);
    view->SetSmoothZoom(true);
    view->SetDelayZoomFilter(true);
    view->Proc()->SetUndoLimit(4);
    TIEBitmap* b = view->IEBitmap();
    b->SetMinFileSize(int64_t{1} << 50);
    b->Allocate(kIW, kIH, ie24RGB);
    uint32_t seed = 2463534242u;
    for (int32_t y = 0; y < kIH; ++y) {
      auto* p = static_cast<uint8_t*>(b->GetScanline(y));
      for (int32_t x = 0; x < kIW; ++x, p += 3) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        if (x >= kPatchX && x < kPatchX + kPatchW && y >= kPatchY && y < kPatchY + kPatchH) {
          p[0] = 40;
          p[1] = 200;
          p[2] = 30;
          continue;
        }
        // Far from the patch's colour: the pick stops at its border.
        p[0] = static_cast<uint8_t>(128 + (x * 127 / kIW) + (seed & 7) - 4);
        p[1] = static_cast<uint8_t>(y * 100 / kIH);
        p[2] = static_cast<uint8_t>(128 + ((x + y) & 127));
      }
    }
    b->Changed();
    view->Update();
    view->Fit();
    Settle();
    Frame();
  }
  // The paint that follows an edit, and the filtered one once the view has settled.
  void Settle() {
    Application()->ProcessMessages();
    bench::SettleView(view);
  }
  void Frame() { bench::RecomposeView(view); }
  void Pick() { view->Proc()->RemoveBackground(kPatchX + kPatchW / 2, kPatchY + kPatchH / 2, 8); }
  void Undo() {
    view->Proc()->Undo(true);
    Settle();
  }
  TIEZoomCache* Cache() const {
    auto* layer = dynamic_cast<TIEImageLayer*>(view->GetLayer(0));
    return layer ? layer->ZoomCache() : nullptr;
  }
  int64_t TilePixels() const { return Cache() ? Cache()->TilePixels() : 0; }
  std::vector<uint8_t> Pixels() const { return bench::BackBufferPixels(view); }
};

TView& View() {
  static TView v;
  return v;
}

// What must hold for the figures to mean what they say; false, with the reason printed, if not.
bool Check() {
  TView& v = View();
  bool ok = true;
  auto fail = [&ok](const char* what) {
    std::printf("  FAILED: %s\n", what);
    ok = false;
  };
  std::printf("Checks (zoom %.4f %%, zoomed %d x %d, filter %d)\n", v.view->GetZoom(),
              v.view->AxisX().Zoomed, v.view->AxisY().Zoomed, int(v.view->ActiveZoomFilter()));
  if (v.view->ActiveZoomFilter() == rfNone) fail("the fitted frame is not filtered");
  const std::vector<uint8_t> before = v.Pixels();
  const int64_t tiles = v.TilePixels();
  v.Pick();
  v.Settle();
  const int64_t resampled = v.TilePixels() - tiles;
  if (v.view->ViewStable() != 0) fail("the view has not settled");
  const std::vector<uint8_t> after = v.Pixels();
  if (after == before) fail("the pick changed nothing on the screen");
  if (resampled <= 0 || resampled >= int64_t{kVW} * kVH / 2)
    fail("the frame after the pick did not resample the tiles over the patch only");
  std::printf("  zoomed pixels resampled after the pick: %lld\n",
              static_cast<long long>(resampled));
  if (TIEZoomCache* c = v.Cache()) c->Clear();
  v.Frame();
  if (v.Pixels() != after) fail("the frame after the pick differs from one resampled whole");
  // The kept tiles, all made from the image with its alpha now, and the undo that takes the alpha
  // channel away.
  v.Undo();
  if (v.Pixels() != before) fail("the undo did not bring the frame back");
  return ok;
}

std::string Name(const char* What, int Threads) {
  return std::string(What) + (Threads == 1 ? "/t1" : "/tall");
}

void Register(const std::string& Name, std::function<void(benchmark::State&)> Fn) {
  benchmark::RegisterBenchmark(Name.c_str(), Fn)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Repetitions(5)
      ->Iterations(4)
      ->ComputeStatistics(
          "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ReportAggregatesOnly(true);
}

void RegisterAll() {
  for (int threads : {1, AvailableCores()}) {
    Register(Name("repaint", threads), [threads](benchmark::State& st) {
      TView& v = View();
      GetGlobalSettings()->SetThreadCount(threads);
      v.Pick();
      v.Settle();
      v.Frame();
      for (auto _ : st) {
        v.Frame();
        benchmark::ClobberMemory();
      }
      v.Undo();
      GetGlobalSettings()->SetThreadCount(0);
    });
    Register(Name("pick_frame", threads), [threads](benchmark::State& st) {
      TView& v = View();
      GetGlobalSettings()->SetThreadCount(threads);
      for (auto _ : st) {
        st.PauseTiming();
        v.Pick();
        st.ResumeTiming();
        v.Settle();
        benchmark::ClobberMemory();
        st.PauseTiming();
        v.Undo();
        st.ResumeTiming();
      }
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
  std::printf("\nA pick on a 24 MP image at fit, 1920 x 1080 view (goal in brackets)\n");
  for (int threads : {1, AvailableCores()}) {
    const double repaint = col.Time(Name("repaint", threads));
    const double pick = col.Time(Name("pick_frame", threads));
    std::printf("  %-11s frame after a pick %.2f ms / repaint %.2f ms  %6.2f  [<= 2]\n",
                threads == 1 ? "1 thread" : "all threads", pick, repaint,
                repaint > 0 ? pick / repaint : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
