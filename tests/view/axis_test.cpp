// The view's geometry as values, without a form: placing an image along one axis, the part of it
// that is drawn, keeping the centre through a zoom, the origin's limits and the scroll bars a
// layout settles on.
#include <gtest/gtest.h>

#include <cstdint>

#include "imaging/view/ieviewaxis.h"

namespace vellum {
namespace {

TIEViewAxis AxisAt(double Zoom) {
  TIEViewAxis a;
  a.SetZoom(Zoom);
  return a;
}

TEST(ViewAxis, PlacesTheImageByAlignmentMarginAndZoom) {
  struct TCase {
    TIEAxisAlign align;
    double zoom;
    int32_t room, pos, size, margin;
    int32_t zoomed, ext, off;
  };
  const TCase cases[] = {
      {ieaaCenter, 100, 679, 0, 647, 0, 647, 647, 16},  // 32 smaller: 16 on each side
      {ieaaCenter, 100, 600, 0, 647, 0, 647, 600, 0},   // larger: from the viewport's start
      {ieaaCenter, 100, 380, 0, 390, 10, 390, 380, 10},
      {ieaaCenter, 250, 100, 0, 3, 0, 8, 8, 46},     // 7.5 rounds half to even
      {ieaaCenter, 100, 100, 5, 50, 0, 50, 50, 20},  // layers not at 0 shift the image back
      {ieaaEnd, 100, 679, 0, 647, 0, 647, 647, 32},
      {ieaaEnd, 100, 669, 0, 600, 5, 600, 600, 74},
      {ieaaEnd, 100, 600, 0, 647, 0, 647, 600, 0},
      {ieaaStart, 100, 679, 0, 647, 7, 647, 647, 7},
      {ieaaStart, 50, 679, 0, 647, 0, 324, 324, 0},
      // A margin near the integer's limit saturates instead of wrapping round.
      {ieaaCenter, 100, 0, 0, 10, INT32_MAX, 10, 0, kIEMaxCoord},
      {ieaaEnd, 100, 100, 0, 10, INT32_MAX, 10, 10, 100},
  };
  for (const TCase& c : cases) {
    TIEViewAxis a = AxisAt(c.zoom);
    a.Place(c.align, c.room, c.pos, c.size, c.margin);
    EXPECT_EQ(a.Zoomed, c.zoomed) << c.room << " " << c.size;
    EXPECT_EQ(a.Ext, c.ext) << c.room << " " << c.size;
    EXPECT_EQ(a.Off, c.off) << c.room << " " << c.size;
  }
}

TEST(ViewAxis, RendersTheVisibleColumnsFromTheOrigin) {
  struct TCase {
    double zoom;
    int32_t room, size, view;
    int32_t sc, sw, r;
  };
  const TCase cases[] = {
      {100, 662, 1000, 100, 100, 662, 662},
      {100, 679, 647, 0, 0, 647, 647},
      // Zoomed in: one more column when the last one only partly fills the destination.
      {300, 679, 300, 31, 10, 227, 681},
      {300, 679, 300, 0, 0, 227, 681},
      {50, 300, 1000, 0, 0, 600, 300},
      {50, 300, 1000, 201, 402, 599, 300},  // the last column is past the image
      // The origin's extra pixel lies past the image: nothing beyond it is drawn.
      {1e6, 679, 3, 30000, 3, 0, 0},
  };
  for (const TCase& c : cases) {
    TIEViewAxis a = AxisAt(c.zoom);
    a.Place(ieaaCenter, c.room, 0, c.size, 0);
    a.View = c.view;
    a.Render(c.size);
    EXPECT_EQ(a.Sc, c.sc) << c.zoom << " " << c.view;
    EXPECT_EQ(a.Sw, c.sw) << c.zoom << " " << c.view;
    EXPECT_EQ(a.R, c.r) << c.zoom << " " << c.view;
  }
}

TEST(ViewAxis, KeepsTheCentreThroughAZoom) {
  struct TCase {
    double from, to;
    int32_t view, off, viewport;
    int32_t origin;
  };
  const TCase cases[] = {
      {100, 200, 600, 0, 662, 1531},  // image column 931 at the centre, then at 1862
      {100, 108, 0, 16, 679, 9},      // an image narrower than the viewport, 16 in from its edge
      {200, 100, 400, 0, 400, 100},
      {100, 100, 250, 0, 500, 250},
  };
  for (const TCase& c : cases) {
    TIEViewAxis a = AxisAt(c.from);
    a.View = c.view;
    a.Off = c.off;
    EXPECT_EQ(a.KeepCentre(c.to, c.viewport, 0), c.origin) << c.from << " to " << c.to;
  }
}

TEST(ViewAxis, MaxOriginsReachTheLastPixel) {
  struct TCase {
    int32_t w, h;
    double zoomX, zoomY;
    int32_t vw, vh, fw, fh;
    int32_t mx, my;
  };
  const TCase cases[] = {
      // More than 10 pixels over in both directions: one image pixel more of room.
      {1000, 800, 100, 100, 679, 453, 679, 453, 322, 348},
      {1000, 800, 100, 100, 662, 436, 679, 453, 339, 365},
      {647, 421, 100, 100, 679, 453, 679, 453, 0, 0},
      // Just over: the rest only, however far the image sits from the client's edge.
      {390, 290, 100, 100, 380, 280, 380, 280, 10, 10},
      // Fits the room with no bars: the bars it would call for would keep themselves.
      {670, 440, 100, 100, 662, 436, 679, 453, 0, 0},
      // Less than one image pixel left over is nothing to scroll to.
      {10, 10, 1000, 1000, 95, 95, 95, 95, 0, 0},
      {10, 10, 1000, 1000, 85, 85, 85, 85, 25, 25},
      // Zooms that differ: each axis on its own.
      {1000, 800, 100, 50, 662, 436, 679, 453, 339, 0},
      {1000, 800, 50, 100, 662, 436, 679, 453, 0, 365},
  };
  for (const TCase& c : cases) {
    const TIEViewAxis x = AxisAt(c.zoomX), y = AxisAt(c.zoomY);
    int32_t mx = -1, my = -1;
    IEMaxOrigins(x, y, c.w, c.h, {c.vw, c.fw}, {c.vh, c.fh}, true, mx, my);
    EXPECT_EQ(mx, c.mx) << c.w << "x" << c.h << " in " << c.vw << "x" << c.vh;
    EXPECT_EQ(my, c.my) << c.w << "x" << c.h << " in " << c.vw << "x" << c.vh;
  }
}

TEST(ViewAxis, ScrollBarsSettleInOneGo) {
  TIEBarRoom room;
  room.Width = room.FrameWidth = 679;
  room.Height = room.FrameHeight = 453;
  room.VBarWidth = room.HBarHeight = 17;
  room.AllowH = room.AllowV = true;
  struct TCase {
    int32_t w, h;
    bool always;
    TIEBarLayout layout;
  };
  const TCase cases[] = {
      {647, 421, false, {false, false, 679, 453, 0, 0}},
      {1000, 800, false, {true, true, 662, 436, 339, 365}},
      {2000, 100, false, {true, false, 679, 436, 1321, 0}},
      {100, 2000, false, {false, true, 662, 453, 0, 1547}},
      // The horizontal bar narrows the viewport's height, which then calls for the vertical bar,
      // which narrows the width further.
      {690, 440, false, {true, true, 662, 436, 28, 4}},
      {100, 100, true, {true, true, 662, 436, 0, 0}},
  };
  const TIEViewAxis x = AxisAt(100), y = AxisAt(100);
  for (const TCase& c : cases) {
    room.AlwaysVisible = c.always;
    EXPECT_EQ(IESolveScrollBars(x, y, c.w, c.h, room), c.layout) << c.w << "x" << c.h;
  }
  room.AlwaysVisible = false;
  room.AllowV = false;  // ssHorizontal: a tall image gets no bar
  EXPECT_EQ(IESolveScrollBars(x, y, 100, 2000, room),
            (TIEBarLayout{false, false, 679, 453, 0, 1547}));
}

TEST(ViewAxis, ViewportsOfHugeMarginsDoNotWrap) {
  EXPECT_EQ(IEViewport(679, 0, false, 1610612736), 0);
  EXPECT_EQ(IEViewport(679, 17, true, 0), 662);
  EXPECT_EQ(IEViewport(10, 17, true, 0), 0);
  EXPECT_EQ(IEViewport(679, 0, false, 10), 659);
}

}  // namespace
}  // namespace vellum
