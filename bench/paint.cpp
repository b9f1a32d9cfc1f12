// The demo's view painting at the demo's size, 1920 x 1080 and 3840 x 2160: a full repaint (the
// chessboard, the client-minus-32 image blended over it by an alpha channel not marked full, the
// copy to the window) against the blend alone (goal: within 2x), and a re-exposing paint (the copy
// from the back buffer only) against memcpy of the client's bytes (goal: within 1.5x).
#include <memory>
#include <string>

#include "bench_ratio.h"
#include "imaging/imaging.h"

namespace {

using namespace vellum;

struct TDemoView {
  std::unique_ptr<TForm> Form;
  TIEImageView* View = nullptr;

  explicit TDemoView(const benchmark::State& state) {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetClientWidth(static_cast<int32_t>(state.range(0)));
    Form->SetClientHeight(static_cast<int32_t>(state.range(1)));
    View = new TIEImageView(Form.get());
    View->SetBorderStyle(bsNone);
    View->SetAlign(alClient);
    View->SetParent(Form.get());
    Form->Show();
    View->SetBackgroundStyle(iebsChessboard);
    View->SetBackground(clBtnFace);
    View->SetChessboardStyle(8, bsSolid, clNone, clNone);
    TIEBitmap* b = View->IEBitmap();
    b->Allocate(View->ClientWidth() - 32, View->ClientHeight() - 32, ie24RGB,
                static_cast<double>(clRed), 255);
    // Every opacity from 0 to 255 along each row: nothing is skipped as fully clear or opaque.
    TIEBitmap* alpha = b->AlphaChannel();
    for (int32_t y = 0; y < alpha->Height(); ++y) {
      uint8_t* row = alpha->GetScanline(y);
      for (int32_t x = 0; x < alpha->Width(); ++x) row[x] = static_cast<uint8_t>(x);
    }
    alpha->SetFull(false);
    View->Update();
    Application()->ProcessMessages();
  }
  ~TDemoView() {
    Form.reset();
    Application()->ProcessMessages();
  }
};

void FullRepaint(benchmark::State& state) {
  TDemoView demo(state);
  for (auto _ : state) {
    demo.View->Update();
    Application()->ProcessMessages();
    benchmark::ClobberMemory();
  }
}

void Blend(benchmark::State& state) {
  TDemoView demo(state);
  TIEBitmap* image = demo.View->IEBitmap();
  TIEBitmap dest(demo.View->ClientWidth(), demo.View->ClientHeight(), ie24RGB);
  for (auto _ : state) {
    image->RenderToTIEBitmapEx(&dest, 16, 16, image->Width(), image->Height(), 0, 0, image->Width(),
                               image->Height());
    benchmark::ClobberMemory();
  }
}

void Reexpose(benchmark::State& state) {
  TDemoView demo(state);
  for (auto _ : state) {
    demo.View->Invalidate();
    Application()->ProcessMessages();
    benchmark::ClobberMemory();
  }
}

void Memcpy(benchmark::State& state) {
  const int64_t w = state.range(0), h = state.range(1);
  const int64_t rowLen = (w * 3 + 3) / 4 * 4;
  vellum::bench::CopyBytes(state, static_cast<size_t>(rowLen * h));
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({679, 453})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(Blend)->Apply(Sizes);
BENCHMARK(FullRepaint)->Apply(Sizes);
BENCHMARK(Memcpy)->Apply(Sizes);
BENCHMARK(Reexpose)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  vellum::bench::TRatios ratios;
  for (const std::string size : {"/679/453", "/1920/1080", "/3840/2160"}) {
    ratios.push_back({"FullRepaint" + size, "Blend" + size});
    ratios.push_back({"Reexpose" + size, "Memcpy" + size});
  }
  return vellum::bench::RunWithRatios(argc, argv, ratios);
}
