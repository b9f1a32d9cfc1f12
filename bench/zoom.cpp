// Zooming a view at 1080p by the wheel, a notch in and a notch out in turn, about the centre and
// about the mouse, beside one plain Update of the same view: a notch lays the view out once, so
// it should cost about one Update and the tables it sets up for the new zoom.
#include <memory>

#include "bench_ratio.h"
#include "imaging/imaging.h"

using namespace vellum;

namespace {

constexpr int32_t kClientWidth = 1920, kClientHeight = 1080;

struct TZoomView {
  TZoomView() {
    form.SetClientWidth(kClientWidth);
    form.SetClientHeight(kClientHeight);
    view = new TIEImageView(&form);
    view->SetBorderStyle(bsNone);
    view->SetAlign(alClient);
    view->SetParent(&form);
    form.Show();
    Application()->ProcessMessages();
    view->IEBitmap()->Allocate(4000, 3000, ie24RGB, 0.0, 255);
    view->Update();
    view->SetViewXY(1000, 1000);
  }
  TForm form{nullptr};
  TIEImageView* view = nullptr;
};

void BM_WheelNotch(benchmark::State& state) {
  TZoomView z;
  z.view->MouseWheelParams()->SetZoomPosition(state.range(0) ? iemwMouse : iemwCenter);
  // Steps of 10 percent points come back to the same zoom, so the run does not drift.
  z.view->MouseWheelParams()->SetVariation(iemwAbsolute);
  z.view->MouseWheelParams()->SetValue(10);
  int32_t direction = 1;
  for (auto _ : state) {
    z.view->ApplyMouseWheel(direction, 500, 400);
    direction = -direction;
    benchmark::DoNotOptimize(z.view->Zoom());
  }
}
BENCHMARK(BM_WheelNotch)->Arg(0)->Arg(1);

void BM_Update(benchmark::State& state) {
  TZoomView z;
  for (auto _ : state) {
    z.view->Update();
    benchmark::DoNotOptimize(z.view->OffsetX());
  }
}
BENCHMARK(BM_Update);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv,
                              {{"BM_WheelNotch/0", "BM_Update"}, {"BM_WheelNotch/1", "BM_Update"}});
}
