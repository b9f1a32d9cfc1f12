// The viewer's own paths on a 24-megapixel PNG (6000 x 4000): opening it and showing it fitted
// against decoding it alone, a wheel notch (zoom about the pointer and its paint) against one full
// repaint of the same view, and a pick (undo snapshot, the colour operation in its frame, repaint)
// against the bare colour operation on the image.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/viewer/viewerform.h"
#include "bench/bench_ratio.h"
#include "imaging/io/iepng.h"
#include "platform/headless/headless.h"

using namespace vellum;

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

// Written once per run: a picture with smooth areas and edges, as photographs and scans have.
const std::string& Picture() {
  static const std::string file = [] {
    const char* tmp = std::getenv("TMPDIR");
    const std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/vellum-bench-view-" +
                             std::to_string(getpid()) + ".png";
    TIEBitmap image(kWidth, kHeight, ie24RGB);
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = image.GetScanline(y);
      for (int32_t x = 0; x < kWidth; ++x, row += 3) {
        const bool inside = (x / 500 + y / 500) % 3 == 0;
        row[0] = inside ? 255 : static_cast<uint8_t>(x / 24);
        row[1] = inside ? 255 : static_cast<uint8_t>(y / 16);
        row[2] = inside ? 255 : static_cast<uint8_t>((x + y) / 40);
      }
    }
    IESavePNG(name, &image, nullptr);
    std::atexit([] { std::remove(Picture().c_str()); });
    return name;
  }();
  return file;
}

std::unique_ptr<TViewerForm> OpenForm() {
  auto form = std::make_unique<TViewerForm>(nullptr);
  form->SetClientWidth(1280);
  form->SetClientHeight(800);
  form->Show();
  Application()->ProcessMessages();
  form->OpenFiles({Picture()});
  Application()->ProcessMessages();
  HeadlessAdvanceTime(1000);
  return form;
}

void DecodeAlone(benchmark::State& state) {
  for (auto _ : state) {
    TIEBitmap image;
    IELoadPNG(Picture(), &image, nullptr);
    benchmark::DoNotOptimize(image.GetScanline(0));
  }
}

void OpenAndShowFitted(benchmark::State& state) {
  auto form = OpenForm();
  for (auto _ : state) {
    form->OpenFiles({Picture()});
    Application()->ProcessMessages();
  }
}

void Repaint(benchmark::State& state) {
  auto form = OpenForm();
  for (auto _ : state) {
    form->View->Update();
    Application()->ProcessMessages();
  }
}

void WheelNotch(benchmark::State& state) {
  auto form = OpenForm();
  TIEImageView* view = form->View;
  const TPoint screen = view->ClientToScreen(Point(400, 300));
  int16_t delta = WHEEL_DELTA;
  for (auto _ : state) {
    // In and out by turns, so the zoom stays about the same.
    Application()->PostMessage(view, WM_MOUSEWHEEL, MakeWParam(0, static_cast<uint16_t>(delta)),
                               MakeLParam(screen.X, screen.Y));
    Application()->ProcessMessages();
    delta = static_cast<int16_t>(-delta);
  }
}

void BareTransparentColors(benchmark::State& state) {
  auto form = OpenForm();
  TIEBitmap* image = form->View->IEBitmap();
  const TRGB white(255, 255, 255);
  for (auto _ : state) image->SetTransparentColors(white, white, 0);
}

// The removal a click makes (the viewer's defaults: contiguous, soft edges, its tolerance) on the
// view's image without the frame, then the repaint that shows it: what a click cannot do without.
void BareRemovalAndRepaint(benchmark::State& state) {
  auto form = OpenForm();
  TIEBitmap* image = form->View->IEBitmap();
  for (auto _ : state) {
    IERemoveBackground(image, {Point(10, 10)}, TViewerForm::kDefaultTolerance);
    form->View->Update();
    Application()->ProcessMessages();
  }
}

// A click on one of the white squares, repaint included: the frame, its undo step and the view's
// update on top of the removal.
void Pick(benchmark::State& state) {
  auto form = OpenForm();
  // Two steps are enough to measure one; the viewer's own limit would keep 32 on disk.
  form->View->Proc()->SetUndoLimit(2);
  int32_t bx, by;
  const int32_t x = form->View->XBmp2Scr(10), y = form->View->YBmp2Scr(10);
  if (!form->ImagePoint(x, y, bx, by)) state.SkipWithError("no image under the point");
  for (auto _ : state) {
    form->Pick(x, y);
    Application()->ProcessMessages();
  }
}

}  // namespace

BENCHMARK(DecodeAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenAndShowFitted)->Unit(benchmark::kMillisecond);
BENCHMARK(Repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(WheelNotch)->Unit(benchmark::kMillisecond);
BENCHMARK(BareTransparentColors)->Unit(benchmark::kMillisecond);
BENCHMARK(BareRemovalAndRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(Pick)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  Picture();  // written before anything is timed
  return vellum::bench::RunWithRatios(argc, argv,
                                      {{"OpenAndShowFitted", "DecodeAlone"},
                                       {"WheelNotch", "Repaint"},
                                       {"Pick", "BareRemovalAndRepaint"}});
}
