// A solid or chessboard background is laid under the first layer row by row as the layer blends,
// and the rest of it painted around the layer afterwards. The buffer must come out exactly as when
// the background is painted first: compared pixel for pixel with the same view painting the usual
// way (an OnDrawBackground handler that leaves the painting to the view turns the fusion off), on
// every kernel set, on one thread and several, for whole buffers and update rectangles.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/bitmap/ierender.h"
#include "platform/os/threadpool.h"
#include "view/view_fixture.h"

namespace vellum {
namespace {

struct FuseCase {
  const char* name;
  int32_t width, height;  // the image
  double zoom;
  TResampleFilter filter;
  bool alpha;            // an alpha channel with every value
  int32_t transparency;  // the layer's
  TIEBackgroundStyle background;
  int32_t square;  // chessboard square size
  bool fuses;      // whether the fused path is expected
};

const FuseCase kCases[] = {
    {"1:1 over the chessboard, larger than the view", 900, 700, 100, rfNone, true, 255,
     iebsChessboard, 8, true},
    {"1:1, smaller than the view: background around it", 300, 200, 100, rfNone, true, 255,
     iebsChessboard, 8, true},
    {"50% nearest, odd square", 1500, 1100, 50, rfNone, true, 255, iebsChessboard, 13, true},
    {"250% nearest, one-pixel squares", 200, 150, 250, rfNone, true, 255, iebsChessboard, 1, true},
    {"no square size: one colour", 300, 200, 100, rfNone, true, 255, iebsChessboard, 0, true},
    {"over a solid colour", 500, 300, 70, rfNone, true, 255, iebsSolid, 8, true},
    {"opaque image, layer transparency", 400, 300, 100, rfNone, false, 100, iebsChessboard, 8,
     true},
    {"filtered zoom from the zoom cache", 800, 600, 60, rfBilinear, true, 255, iebsChessboard, 8,
     true},
    {"opaque image: nothing to fuse", 400, 300, 100, rfNone, false, 255, iebsChessboard, 8, false},
    // Squares larger than any period the fusion keeps: one square covers the view.
    {"squares of 2^30", 300, 200, 100, rfNone, true, 255, iebsChessboard, 1 << 30, false},
    {"squares of the largest size", 300, 200, 100, rfNone, true, 255, iebsChessboard, INT32_MAX,
     false},
    {"diagonal lines: painted first", 400, 300, 100, rfNone, true, 255, iebsDiagonals, 8, false},
};

class FusedBackground : public ViewFixture {
 protected:
  void Load(const FuseCase& c) {
    TIEBitmap* b = view->IEBitmap();
    b->Allocate(c.width, c.height, ie24RGB, 0.0, 255);
    std::mt19937 rng(11);
    for (int32_t y = 0; y < c.height; ++y) {
      uint8_t* row = b->GetScanline(y);
      for (int32_t i = 0; i < 3 * c.width; ++i) row[i] = static_cast<uint8_t>(rng());
    }
    if (c.alpha) {
      TIEBitmap* a = b->AlphaChannel();
      for (int32_t y = 0; y < c.height; ++y) {
        uint8_t* row = a->GetScanline(y);
        // Runs of clear and opaque pixels among every other value.
        for (int32_t x = 0; x < c.width; ++x)
          row[x] = (x / 40) % 5 == 0 ? 0 : (x / 40) % 5 == 1 ? 255 : static_cast<uint8_t>(rng());
      }
      a->fFull = false;
    } else {
      b->RemoveAlphaChannel(false, clNone);
    }
    b->Changed();
    view->SetBackgroundStyle(c.background);
    view->SetChessboardStyle(c.square, bsSolid, clNone, clNone);
    view->SetZoomFilter(c.filter);
    view->SetZoom(c.zoom);
    view->SetViewXY(37, 21);
    view->CurrentLayer()->SetTransparency(c.transparency);
    // Settled, so that a filter is used.
    for (int i = 0; i < 8 && view->ViewStable() > 0; ++i) {
      HeadlessAdvanceTime(210);
      Application()->ProcessMessages();
    }
  }
  // The view composed into a buffer that held Marker, over UpdRect (all when null).
  std::vector<uint8_t> Compose(const TRect* UpdRect) {
    TIEBitmap out;
    out.SetLocation(ieTBitmap);
    out.Allocate(view->ClientWidth(), view->ClientHeight(), ie24RGB, 0.0, 255);
    for (int32_t y = 0; y < out.Height(); ++y) {
      uint8_t* row = out.GetScanline(y);
      for (int32_t i = 0; i < 3 * out.Width(); ++i) row[i] = static_cast<uint8_t>(i * 7 + y);
    }
    view->PaintToEx(&out, UpdRect, true, true);
    std::vector<uint8_t> v;
    for (int32_t y = 0; y < out.Height(); ++y)
      v.insert(v.end(), out.GetScanline(y), out.GetScanline(y) + 3 * out.Width());
    return v;
  }
};

TEST_F(FusedBackground, GivesThePixelsOfTheBackgroundPaintedFirst) {
  const TRect part = Rect(50, 30, 400, 260);  // inclusive edges, as the view's passes take them
  std::vector<TIERenderKernels> sets{iekScalar, iekSSE2};
  if (IEBestRenderKernels() == iekAVX2) sets.push_back(iekAVX2);
  const TIERenderKernels saved = IERenderKernels();
  for (const FuseCase& c : kCases) {
    Load(c);
    for (TIERenderKernels k : sets) {
      IESetRenderKernels(k);
      for (int32_t threads : {1, 4}) {
        GetGlobalSettings()->SetThreadCount(threads);
        for (const TRect* upd : {static_cast<const TRect*>(nullptr), &part}) {
          view->SetOnDrawBackground(nullptr);
          const int64_t fused = view->FusedBackgrounds();
          const std::vector<uint8_t> got = Compose(upd);
          EXPECT_EQ(view->FusedBackgrounds() - fused, c.fuses ? 1 : 0) << c.name;
          view->SetOnDrawBackground([](TObject*, TCanvas*, TRect, bool&) {});
          const std::vector<uint8_t> want = Compose(upd);
          EXPECT_TRUE(got == want) << c.name << ", kernels " << k << ", threads " << threads
                                   << (upd ? ", update rectangle" : "");
        }
      }
    }
  }
  view->SetOnDrawBackground(nullptr);
  GetGlobalSettings()->SetThreadCount(0);
  IESetRenderKernels(saved);
}

}  // namespace
}  // namespace vellum
