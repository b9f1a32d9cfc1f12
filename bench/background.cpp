// The chessboard background (size 8, button face and white, as the demo paints it) into a 24-bit
// platform bitmap at the demo's size, 1920 x 1080 and 3840 x 2160, against memset of the same
// bytes (goal: within 1.5x). memcpy of the same bytes shows what copying rows costs on the machine
// at best, and one canvas fill per square, the way the pattern is not painted, stands beside them
// for scale.
#include <cstring>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "imaging/imaging.h"
#include "imaging/view/iebackground.h"

namespace {

using namespace vellum;

std::unique_ptr<TBitmap> Buffer(const benchmark::State& state) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  return b;
}

void Chessboard(benchmark::State& state) {
  auto b = Buffer(state);
  for (auto _ : state) {
    IEPaintBackground(b->Canvas(), b.get(), iebsChessboard, clBtnFace, clNone, 0, 0, b->Width(),
                      b->Height(), 16, 16, b->Width() - 16, b->Height() - 16, 8, bsSolid,
                      clBtnShadow, gpgVertical, nullptr, iewoNormal, nullptr, nullptr, false);
    benchmark::ClobberMemory();
  }
}

void ChessboardPerSquare(benchmark::State& state) {
  auto b = Buffer(state);
  TCanvas* c = b->Canvas();
  for (auto _ : state) {
    for (int32_t y = 0, row = 0; y < b->Height(); y += 8, ++row)
      for (int32_t x = 0, col = 0; x < b->Width(); x += 8, ++col) {
        c->Brush()->SetColor((row + col) % 2 ? clBtnFace : clWhite);
        c->FillRect(Rect(x, y, std::min(x + 8, b->Width()), std::min(y + 8, b->Height())));
      }
    benchmark::ClobberMemory();
  }
}

void Memset(benchmark::State& state) {
  std::vector<uint8_t> buf(static_cast<size_t>(Buffer(state)->RowLen() * state.range(1)), 1);
  for (auto _ : state) {
    std::memset(buf.data(), 0xF0, buf.size());
    benchmark::ClobberMemory();
  }
}

void Memcpy(benchmark::State& state) {
  bench::CopyBytes(state, static_cast<size_t>(Buffer(state)->RowLen() * state.range(1)));
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({679, 453})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(Memset)->Apply(Sizes);
BENCHMARK(Memcpy)->Apply(Sizes);
BENCHMARK(Chessboard)->Apply(Sizes);
BENCHMARK(ChessboardPerSquare)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  vellum::bench::TRatios ratios;
  for (const std::string size : {"/679/453", "/1920/1080", "/3840/2160"}) {
    ratios.push_back({"Chessboard" + size, "Memset" + size});
    ratios.push_back({"Memcpy" + size, "Memset" + size});
    ratios.push_back({"ChessboardPerSquare" + size, "Memset" + size});
  }
  return vellum::bench::RunWithRatios(argc, argv, ratios);
}
