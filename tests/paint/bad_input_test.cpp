// Input the paint pipeline must survive without writing outside a buffer: empty clients, update
// rectangles off the buffer, destinations of another size or format, an alpha channel that does
// not fit its image.
#include <climits>

#include "paint/paint_fixture.h"

namespace vellum {
namespace {

using BadInput = PaintFixture;

TEST_F(BadInput, AnEmptyClientPaintsNothing) {
  for (bool offScreen : {false, true}) {
    Open(0, 0);
    if (offScreen) view->SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
    view->IEBitmap()->Allocate(20, 20, ie24RGB, 0.0, 255);
    view->Update();
    Application()->ProcessMessages();
    EXPECT_EQ(view->ClientWidth(), 0);
    EXPECT_EQ(view->Surface()->Width(), 0);
    TIEBitmap empty;
    empty.Allocate(0, 0, ie24RGB, -1.0, 255);
    view->PaintToEx(&empty, nullptr, true, true);
    EXPECT_EQ(empty.Width(), 0);
  }
}

TEST_F(BadInput, UpdateRectanglesOffTheBufferChangeNothingThere) {
  DemoImage(clLime, 128);
  struct TCase {
    TRect R;
    bool Composes;
  };
  for (const TCase& c :
       {TCase{Rect(-100, -100, -50, -50), false}, TCase{Rect(5000, 5000, 6000, 6000), false},
        TCase{Rect(679, 0, 700, 453), false},
        TCase{Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), true},
        TCase{Rect(-10, -10, 10000, 10000), true}}) {
    SCOPED_TRACE(testing::Message() << c.R.Left << ", " << c.R.Top);
    TIEBitmap out(679, 453, ie24RGB);
    out.Fill(static_cast<double>(clBlue));
    view->PaintToEx(&out, &c.R, true, true);
    EXPECT_EQ(out.GetPixels_ie24RGB(0, 0), c.Composes ? kWhite : TRGB(255, 0, 0));
    EXPECT_EQ(out.GetPixels_ie24RGB(678, 452), c.Composes ? kWhite : TRGB(255, 0, 0));
    EXPECT_EQ(out.GetPixels_ie24RGB(20, 20), c.Composes ? Buffer(20, 20) : TRGB(255, 0, 0));
  }
}

TEST_F(BadInput, DestinationsOfAnotherSizeOrFormat) {
  view->SetZoom(300);
  DemoImage(clLime, -1);
  // Wider and higher than the client: the image covers the client's part (the view's tables hold
  // no more), the background the rest.
  TIEBitmap large(1500, 1000, ie24RGB);
  view->PaintToEx(&large, nullptr, true, true);
  EXPECT_EQ(large.GetPixels_ie24RGB(0, 0), TRGB(0, 255, 0));
  const int32_t cw = view->ClientWidth(), ch = view->ClientHeight();  // less the scroll bars
  EXPECT_EQ(large.GetPixels_ie24RGB(cw - 1, ch - 1), TRGB(0, 255, 0));
  EXPECT_EQ(large.GetPixels_ie24RGB(1499, 999), Chess(1499, 999));
  TIEBitmap small(10, 10, ie24RGB);
  view->PaintToEx(&small, nullptr, true, true);
  EXPECT_EQ(small.GetPixels_ie24RGB(9, 9), TRGB(0, 255, 0));
  TIEBitmap gray(10, 10, ie8g);
  EXPECT_THROW(view->PaintToEx(&gray, nullptr, true, true), EIEException);
}

TEST_F(BadInput, AnAlphaChannelOfAnotherSizeIsNotDrawn) {
  DemoImage(clBlack, 0);
  const std::vector<uint8_t> before = Bytes(view->BackBuffer());
  view->IEBitmap()->Fill(static_cast<double>(clLime));
  view->IEBitmap()->AlphaChannel()->Allocate(10, 10, ie8g, 255.0, 255);
  Repaint();
  EXPECT_EQ(layers, 0);
  EXPECT_EQ(backgrounds, 0);
  EXPECT_EQ(Bytes(view->BackBuffer()), before);
  EXPECT_EQ(Bytes(view->Surface()), before);
}

}  // namespace
}  // namespace vellum
