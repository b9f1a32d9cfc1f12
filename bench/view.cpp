// Scrolling a view at 1080p: one SetViewXY and the GetRenderRectangles of the paint that follows,
// which repositions the coordinate tables for the new origin, beside one memcpy of a 1080p 24-bit
// row. Measured at zoom 100 and at a zoom where each image pixel spans several client pixels.
#include <memory>

#include "bench_ratio.h"
#include "imaging/imaging.h"

using namespace vellum;

namespace {

constexpr int32_t kClientWidth = 1920, kClientHeight = 1080;

void BM_ScrollAndRender(benchmark::State& state) {
  const double zoom = static_cast<double>(state.range(0));
  TForm form(nullptr);
  form.SetClientWidth(kClientWidth);
  form.SetClientHeight(kClientHeight);
  auto* view = new TIEImageView(&form);
  view->SetBorderStyle(bsNone);
  view->SetAlign(alClient);
  view->SetParent(&form);
  form.Show();
  Application()->ProcessMessages();
  view->IEBitmap()->Allocate(4000, 3000, ie24RGB, 0.0, 255);
  view->Update();
  view->SetZoom(zoom);
  int32_t mx, my;
  view->GetMaxViewXY(mx, my);
  int32_t step = 0, a, b, c, d, e, f, g, h;
  for (auto _ : state) {
    step = (step + 7) % 1000;
    view->SetViewXY(step * mx / 1000, step * my / 1000);
    view->GetRenderRectangles(a, b, c, d, e, f, g, h);
    benchmark::DoNotOptimize(view->XScr2BmpTable());
  }
  if (view->CoordTableRebuilds() > 2)
    state.SkipWithError("the tables were rebuilt while scrolling");
}
BENCHMARK(BM_ScrollAndRender)->Arg(100)->Arg(350);

void BM_MemcpyRow(benchmark::State& state) { bench::CopyBytes(state, size_t(kClientWidth) * 3); }
BENCHMARK(BM_MemcpyRow);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(
      argc, argv,
      {{"BM_ScrollAndRender/100", "BM_MemcpyRow"}, {"BM_ScrollAndRender/350", "BM_MemcpyRow"}});
}
