// The processing component's transparent-colour operation on a 1920x1080 24-bit image, whole
// (frame, undo snapshot to a temporary file, scan, update, final progress), beside the bitmap's own
// scan of the same image; and the undo snapshot alone (into the file of the entry it replaces, and
// into a new file) beside memcpy of the image's bytes. Ends with the ratios (ours / reference).
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/bench_ratio.h"
#include "imaging/imaging.h"

using namespace vellum;

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

// Black squares of 8 x 8 on a colour, one block in three: something for the scan to find.
void PaintScene(TIEBitmap& b) {
  b.Allocate(kWidth, kHeight, ie24RGB, double{0x3080C0});
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int32_t x = 0; x < b.Width(); ++x)
      if (((x / 8) + (y / 8)) % 3 == 0) std::memset(row + static_cast<int64_t>(x) * 3, 0, 3);
  }
  b.AlphaChannel();
}

// The scene with a component of the defaults of a view's: an owner, one undo entry in a
// temporary file.
struct TSceneProc {
  explicit TSceneProc(bool WithAlpha) {
    PaintScene(image);
    if (!WithAlpha) image.RemoveAlphaChannel(false, clWhite);
    proc->SetAttachedIEBitmap(&image);
  }
  TIEBitmap image;
  TComponent owner{nullptr};
  TIEImageProc* proc = new TIEImageProc(&owner);
};

void BM_BitmapTransparentColors(benchmark::State& state) {
  TIEBitmap b;
  PaintScene(b);
  for (auto _ : state) {
    b.SetTransparentColors(TRGB(0, 0, 0), TRGB(8, 8, 8), 0);
    benchmark::ClobberMemory();
  }
}

void BM_ProcTransparentColors(benchmark::State& state) {
  TSceneProc s(true);
  int32_t last = 0;
  s.proc->SetOnProgress([&](TObject*, int32_t per) { last = per; });
  for (auto _ : state) {
    s.proc->SetTransparentColors(TRGB(0, 0, 0), TRGB(8, 8, 8), 0);
    benchmark::DoNotOptimize(last);
  }
  if (s.proc->UndoCount() != 1) state.SkipWithError("no snapshot was kept");
}

// The snapshot alone, of the image without its alpha channel, as repeated operations take it: the
// entry it replaces lends its temporary file.
void BM_ProcSnapshot(benchmark::State& state) {
  TSceneProc s(false);
  for (auto _ : state) s.proc->SaveUndo();
  if (s.proc->UndoCount() != 1) state.SkipWithError("no snapshot was kept");
}

// The same into a new temporary file every time: the first snapshot, or one after the store was
// cleared.
void BM_ProcFirstSnapshot(benchmark::State& state) {
  TSceneProc s(false);
  for (auto _ : state) {
    s.proc->ClearAllUndo();
    s.proc->SaveUndo();
  }
  if (s.proc->UndoCount() != 1) state.SkipWithError("no snapshot was kept");
}

// Undo (the snapshot back into the image, the image to the redo store) then Redo, with its alpha
// channel: four copies of the image and its channel.
void BM_ProcUndoRedo(benchmark::State& state) {
  TSceneProc s(true);
  s.proc->SetTransparentColors(TRGB(0, 0, 0), TRGB(8, 8, 8), 0);
  for (auto _ : state) {
    s.proc->Undo(true);
    s.proc->Redo();
  }
  if (s.proc->UndoCount() != 1) state.SkipWithError("no snapshot was kept");
}

void BM_MemcpyImage(benchmark::State& state) {
  bench::CopyBytes(state, static_cast<size_t>(IEBitmapRowLen(kWidth, 24) * kHeight));
}

BENCHMARK(BM_BitmapTransparentColors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcTransparentColors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcFirstSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcUndoRedo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyImage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv,
                              {{"BM_ProcTransparentColors", "BM_BitmapTransparentColors"},
                               {"BM_ProcSnapshot", "BM_MemcpyImage"},
                               {"BM_ProcFirstSnapshot", "BM_MemcpyImage"},
                               {"BM_ProcUndoRedo", "BM_MemcpyImage"}});
}
