// One axis of an image view's geometry as a value: the zoom, the origin, where the image is placed
// in the viewport, which part of it is drawn, the scroll ratio and the coordinate table, with the
// pure functions that the view's layout, zoom and scrolling are made of. TIEImageView holds two
// of them (x and y) and forwards to them; its own code only couples the axes where the layout
// couples them (the origin's limits and the scroll bars).
//
// Figures are client pixels unless a comment says otherwise. Coordinates that come out of these
// functions are saturated to +-kIEMaxCoord, so that a sum of two of them never overflows 32 bits.
#pragma once

#include <cstdint>

#include "imaging/view/iecoordtable.h"

namespace vellum {

// Where an image smaller than the viewport sits: left or top, centred, right or bottom.
enum TIEAxisAlign : uint8_t { ieaaStart, ieaaCenter, ieaaEnd };

// Saturates a 64-bit layout figure to +-kIEMaxCoord.
int32_t IECoordClamp(int64_t Value);

class TIEViewAxis {
 public:
  // -- Zoom, in percent; the derived factors follow every change.
  double Zoom() const { return fZoom; }
  double ZoomD100() const { return fZoomD100; }  // client pixels per image pixel
  double Z100D() const { return f100DZoom; }     // image pixels per client pixel
  void SetZoom(double Value);

  // -- Placement: Zoomed, Ext and Off for an image (the layers) at Pos of Size image pixels in a
  // viewport of Room client pixels that starts Margin pixels into the client area.
  void Place(TIEAxisAlign Align, int32_t Room, int32_t Pos, int32_t Size, int32_t Margin);
  // The design view: the whole control shows the image from its first pixel.
  void PlaceBlank(int32_t Size, int32_t ControlSize, int32_t Margin);

  // -- The origin drawn from: a zoomed position inside the image moved back to the first zoomed
  // pixel of its image pixel, so that drawing starts at a pixel boundary.
  int32_t Snap(int32_t v) const;
  // Sc, Sw and R for the current origin, for an image of Size pixels.
  void Render(int32_t Size);
  // Points the coordinate table's windows at the current origin.
  void PositionTable();

  // -- Conversions between a client coordinate and an image one.
  int32_t Scr2Bmp(int32_t x) const;
  int32_t Bmp2Scr(int32_t x) const;

  // -- The origin's limits. The zoomed size the limit counts, with one more image pixel when
  // Extra (it lets the last pixel scroll fully into view).
  int32_t LimitZoomed(int32_t Size, bool Extra) const;
  // The largest origin for an image of Zoomed client pixels in a viewport of Viewport: 0 when the
  // rest is less than one image pixel.
  int32_t MaxOrigin(int32_t Zoomed, int32_t Viewport) const;
  static int32_t Clamp(int64_t v, int32_t Lo, int32_t Hi);

  // -- The origin that keeps the image point at the viewport's centre when the zoom becomes
  // NewZoom; Viewport and Margin as in Place.
  int32_t KeepCentre(double NewZoom, int32_t Viewport, int32_t Margin) const;

  // -- Scroll bar: zoomed pixels per unit of a 0..65535 bar, and the bar's position.
  static double ScrollRatio(int32_t Viewport, int32_t Max) {
    return (Viewport + 0.0 + Max) / 65535;
  }
  int32_t ScrollPos() const { return IECoordTrunc(View / RScroll); }

  int32_t View = 0;    // origin: offset of the viewport into the zoomed image
  int32_t Zoomed = 0;  // zoomed size of the layers
  int32_t Off = 0;     // client position of the first drawn image pixel (OffsetX)
  int32_t Ext = 0;     // client size of the drawn part of the image (ExtentX)
  int32_t Sc = 0;      // first visible image column
  int32_t Sw = 0;      // number of visible image columns
  int32_t R = 0;       // client size the visible columns are drawn into
  double RScroll = 1;  // zoomed pixels per scroll-bar unit
  TIECoordAxis Table;  // built by the view, which keys it on both axes

 private:
  double fZoom = 100, fZoomD100 = 1, f100DZoom = 1;
};

// The room along both axes as the origin's limits see it: the viewport now, and the room the
// image would have if every bar that can go went (the frame).
struct TIEAxisRoom {
  int32_t Viewport = 0;
  int32_t Frame = 0;
};

// GetMaxViewXY over two axes, for layers of W x H image pixels. Scrollable is false with
// ScrollBars ssNone.
void IEMaxOrigins(const TIEViewAxis& X, const TIEViewAxis& Y, int32_t W, int32_t H, TIEAxisRoom RX,
                  TIEAxisRoom RY, bool Scrollable, int32_t& mx, int32_t& my);

// What decides the scroll bars: the client area with no bar shown, the frames of TIEAxisRoom, the
// outer margin, each bar's thickness, which bars the view may show and whether they stay when
// there is nothing to scroll.
struct TIEBarRoom {
  int32_t Width = 0, Height = 0;
  int32_t FrameWidth = 0, FrameHeight = 0;
  int32_t Margin = 0;
  int32_t VBarWidth = 0, HBarHeight = 0;
  bool AllowH = false, AllowV = false;
  bool AlwaysVisible = false;
};

// The scroll bars a layout settles on, the viewport they leave and the origin's limits there.
struct TIEBarLayout {
  bool HBar = false, VBar = false;
  int32_t ViewportWidth = 0, ViewportHeight = 0;
  int32_t MaxX = 0, MaxY = 0;
  bool operator==(const TIEBarLayout&) const = default;
};

// The viewport a client area leaves with the given bars (never negative).
int32_t IEViewport(int32_t Client, int32_t Bar, bool Shown, int32_t Margin);

// Settles the scroll bars in one go: a bar that appears narrows the viewport across it, which can
// call for the other bar. The fewest bars that leave nothing unreachable win.
TIEBarLayout IESolveScrollBars(const TIEViewAxis& X, const TIEViewAxis& Y, int32_t W, int32_t H,
                               const TIEBarRoom& Room);

}  // namespace vellum
