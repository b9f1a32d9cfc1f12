// A scroll shifts the back buffer and composes only the uncovered strips where that gives exactly
// the pixels of a full composition; elsewhere the view composes everything. Either way the buffer
// after the scroll equals a full composition, pixel for pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "view/view_fixture.h"

namespace vellum {
namespace {

struct ShiftCase {
  const char* name;
  double zoom;
  bool transparent;  // an alpha channel not marked full
  TIEBackgroundStyle background;
  int32_t dx, dy;  // the scroll, in client pixels
  bool shifts;     // whether the buffer is shifted rather than composed again
};

const ShiftCase kCases[] = {
    {"1:1 opaque over a chessboard", 100, false, iebsChessboard, 37, -23, true},
    {"1:1 transparent, chessboard periods", 100, true, iebsChessboard, -32, 48, true},
    {"1:1 transparent, part of a period", 100, true, iebsChessboard, 5, 0, false},
    {"1:1 transparent over a solid colour", 100, true, iebsSolid, -50, -7, true},
    {"50% opaque, nearest", 50, false, iebsChessboard, 50, 31, true},
    {"250% transparent over a solid colour", 250, true, iebsSolid, -45, 60, true},
    {"250% transparent over diagonal lines", 250, true, iebsDiagonals, 20, 20, false},
};

class ScrollShift : public ViewFixture {
 protected:
  std::vector<uint8_t> BackBuffer() {
    TBitmap* b = view->BackBuffer();
    std::vector<uint8_t> v;
    for (int32_t y = 0; y < b->Height(); ++y)
      v.insert(v.end(), b->ScanLine(y), b->ScanLine(y) + 3 * b->Width());
    return v;
  }
  std::vector<uint8_t> FullComposition() {
    TIEBitmap full;
    full.SetLocation(ieTBitmap);
    full.Allocate(view->ClientWidth(), view->ClientHeight(), ie24RGB, 0.0, 255);
    view->PaintToEx(&full, nullptr, true, true);
    std::vector<uint8_t> v;
    for (int32_t y = 0; y < full.Height(); ++y)
      v.insert(v.end(), full.GetScanline(y), full.GetScanline(y) + 3 * full.Width());
    return v;
  }
};

TEST_F(ScrollShift, AScrolledBufferEqualsAFullComposition) {
  for (const ShiftCase& c : kCases) {
    TIEBitmap* b = view->IEBitmap();
    b->Allocate(1600, 1200, ie24RGB, 0.0, 255);
    std::mt19937 rng(3);
    for (int32_t y = 0; y < b->Height(); ++y) {
      uint8_t* row = b->GetScanline(y);
      for (int32_t i = 0; i < 3 * b->Width(); ++i) row[i] = static_cast<uint8_t>(rng());
    }
    if (c.transparent) {
      TIEBitmap* a = b->AlphaChannel();
      for (int32_t y = 0; y < b->Height(); ++y) {
        uint8_t* row = a->GetScanline(y);
        for (int32_t x = 0; x < b->Width(); ++x) row[x] = static_cast<uint8_t>(x * 3 + y);
      }
      a->fFull = false;
    } else {
      b->RemoveAlphaChannel(false, clNone);
    }
    b->Changed();
    view->SetBackgroundStyle(c.background);
    view->SetChessboardStyle(8, bsSolid, clNone, clNone);
    view->SetZoom(c.zoom);
    view->SetViewXY(300, 200);
    view->Update();
    Application()->ProcessMessages();
    const int64_t shifted = view->ShiftedCompositions();
    const int32_t x0 = view->ViewX(), y0 = view->ViewY();
    view->SetViewXY(x0 - c.dx, y0 - c.dy);
    Application()->ProcessMessages();
    EXPECT_EQ(view->ShiftedCompositions() - shifted, c.shifts ? 1 : 0) << c.name;
    EXPECT_TRUE(BackBuffer() == FullComposition()) << c.name;
  }
}

}  // namespace
}  // namespace vellum
