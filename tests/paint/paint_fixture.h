// The demo's view, ready to paint: the form's client 679 x 453, the view filling it without a
// border, a chessboard of 8-pixel squares in the button face and white, and helpers that read the
// back buffer and the window's pixels and count what each paint called.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "view/view_fixture.h"

namespace vellum {

inline constexpr TRGB kWhite{255, 255, 255};
inline constexpr TRGB kFace{240, 240, 240};

inline std::ostream& operator<<(std::ostream& os, const TRGB& c) {
  return os << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

// A 24-bit platform bitmap's pixel (rows hold blue, green, red).
inline TRGB PixelOf(TBitmap* b, int32_t x, int32_t y) {
  const uint8_t* p = b->ScanLine(y) + int64_t{x} * 3;
  return TRGB{p[0], p[1], p[2]};
}

// The chessboard of 8-pixel squares anchored at (ax, ay): white first.
inline TRGB Chess(int32_t x, int32_t y, int32_t ax = 0, int32_t ay = 0) {
  return (((x - ax) / 8 + (y - ay) / 8) % 2 == 0) ? kWhite : kFace;
}

class PaintFixture : public ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    view->SetBackgroundStyle(iebsChessboard);
    view->SetBackground(clBtnFace);
    view->SetChessboardStyle(8, bsSolid, clNone, clNone);
    view->SetOnDrawBackground([this](TObject*, TCanvas*, TRect, bool&) {
      ++backgrounds;
      events.push_back("background");
    });
    view->SetOnDrawLayer([this](TObject*, TIEBitmap*, int32_t) {
      ++layers;
      events.push_back("layer");
    });
    Application()->ProcessMessages();
  }
  // The demo's image: the client less 32 each way, filled with Colour; with Alpha >= 0 it gets an
  // alpha channel filled with that value.
  void DemoImage(TColor Colour, int32_t Alpha, int32_t Width = 647, int32_t Height = 421) {
    TIEBitmap* b = view->IEBitmap();
    b->Allocate(Width, Height, ie24RGB, static_cast<double>(Colour), 255);
    if (Alpha >= 0) b->AlphaChannel()->Fill(static_cast<double>(Alpha));
    Repaint();
  }
  void Repaint() {
    view->Update();
    Reset();
    Application()->ProcessMessages();
  }
  void Reset() {
    backgrounds = layers = 0;
    events.clear();
  }
  TRGB Buffer(int32_t x, int32_t y) { return PixelOf(view->BackBuffer(), x, y); }
  TRGB Window(int32_t x, int32_t y) { return PixelOf(view->Surface(), x, y); }
  // Every byte of the client's pixels, row by row, of a 24-bit platform bitmap.
  static std::vector<uint8_t> Bytes(TBitmap* b) {
    std::vector<uint8_t> v;
    for (int32_t y = 0; y < b->Height(); ++y)
      v.insert(v.end(), b->ScanLine(y), b->ScanLine(y) + int64_t{b->Width()} * 3);
    return v;
  }
  // The first pixel, scanning the buffer, that differs from Expected(x, y); "" when none does.
  template <class F>
  std::string FirstMismatch(F Expected) {
    TBitmap* b = view->BackBuffer();
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->Width(); ++x) {
        const TRGB got = PixelOf(b, x, y), want = Expected(x, y);
        if (got != want) {
          std::ostringstream os;
          os << "(" << x << ", " << y << "): " << got << " instead of " << want;
          return os.str();
        }
      }
    return "";
  }

  int32_t backgrounds = 0, layers = 0;
  std::vector<std::string> events;
};

}  // namespace vellum
