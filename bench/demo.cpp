// The demo's scripted run per action: a "Fill Alpha" click with its paint and a snapshot of the
// view written to PNG, against the paint alone (a full recomposition and copy of the same view).
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/unit1.h"
#include "bench/bench_ratio.h"
#include "imaging/io/iepng.h"

using namespace vellum;

namespace {

std::string SnapshotName() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/vellum-bench-demo-" +
         std::to_string(getpid()) + ".png";
}

void ClickAndSnapshot(benchmark::State& state) {
  TForm1 form(nullptr);
  form.Show();
  Application()->ProcessMessages();
  const std::string name = SnapshotName();
  TIEImageView* view = form.ImageView1;
  for (auto _ : state) {
    form.FillAlpha1->Click();
    Application()->ProcessMessages();
    TBitmap* surface = view->Surface();
    TIEBitmap shot(surface->Width(), surface->Height(), ie24RGB);
    for (int32_t y = 0; y < surface->Height(); ++y)
      std::copy_n(surface->ScanLine(y), 3 * int64_t{surface->Width()}, shot.GetScanline(y));
    IESavePNG(name, &shot, nullptr);
  }
  std::remove(name.c_str());
}

// The click with its paint, without the snapshot: what the PNG encoding adds shows beside it.
void ClickAndPaint(benchmark::State& state) {
  TForm1 form(nullptr);
  form.Show();
  Application()->ProcessMessages();
  for (auto _ : state) {
    form.FillAlpha1->Click();
    Application()->ProcessMessages();
  }
}

void PaintAlone(benchmark::State& state) {
  TForm1 form(nullptr);
  form.Show();
  form.FillAlpha1->Click();
  Application()->ProcessMessages();
  for (auto _ : state) {
    form.ImageView1->Update();
    Application()->ProcessMessages();
  }
}

}  // namespace

BENCHMARK(ClickAndSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(ClickAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(PaintAlone)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return vellum::bench::RunWithRatios(
      argc, argv, {{"ClickAndSnapshot", "PaintAlone"}, {"ClickAndPaint", "PaintAlone"}});
}
