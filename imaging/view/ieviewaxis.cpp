#include "imaging/view/ieviewaxis.h"

#include <algorithm>

namespace vellum {

int32_t IECoordClamp(int64_t Value) {
  return static_cast<int32_t>(std::clamp<int64_t>(Value, -kIEMaxCoord, kIEMaxCoord));
}

void TIEViewAxis::SetZoom(double Value) {
  fZoom = Value;
  fZoomD100 = Value / 100;
  f100DZoom = 100 / Value;
}

void TIEViewAxis::Place(TIEAxisAlign Align, int32_t Room, int32_t Pos, int32_t Size,
                        int32_t Margin) {
  Zoomed = IECoordRound(Size * fZoomD100);
  Ext = std::min(Zoomed, Room);
  int64_t off = 0;
  switch (Align) {
    case ieaaCenter:
      off = Ext < Room ? (int64_t{Room} - Ext) / 2 - Pos : -int64_t{Pos};
      break;
    case ieaaEnd:
      if (Ext < Room) off = std::min(int64_t{Room} - Zoomed, int64_t{Room} - Margin);
      break;
    case ieaaStart:
      break;
  }
  Off = IECoordClamp(off + Margin);
}

void TIEViewAxis::PlaceBlank(int32_t Size, int32_t ControlSize, int32_t Margin) {
  Zoomed = IECoordRound(Size * fZoomD100);
  Ext = std::min(Zoomed, ControlSize);
  Off = IECoordClamp(Margin);
}

int32_t TIEViewAxis::Snap(int32_t v) const {
  if (v < 0) return 0;
  if (v >= Zoomed) return v;
  if (Table.Built() && v < Table.Scr2BmpSize()) return Table.Bmp2Scr(Table.Scr2Bmp(v));
  return v;
}

void TIEViewAxis::Render(int32_t Size) {
  Sc = Sw = 0;
  if (Zoomed != 0) {
    const double k = static_cast<double>(Size) / Zoomed;
    Sc = IECoordRound(Snap(View) * k);
    Sw = IECoordRound(k * Ext);
    if (Size < int64_t{Sc} + Sw) --Sw;
    // At a huge zoom the origin's extra pixel lies past the image: nothing of it is drawn.
    Sw = std::max(Sw, 0);
  }
  if (fZoom > 100) {
    R = IECoordTrunc(Sw * fZoomD100);
    if (R < Ext && Size >= int64_t{Sc} + Sw + 1) {
      ++Sw;
      R = IECoordTrunc(Sw * fZoomD100);
    }
  } else {
    R = std::max(0, Ext);
  }
}

void TIEViewAxis::PositionTable() { Table.Position(Snap(View), Sc); }

int32_t TIEViewAxis::Scr2Bmp(int32_t x) const {
  const int64_t d = static_cast<int64_t>(x) - Off;
  if (d >= 0 && d < Table.WinScr2BmpSize()) return Table.WinScr2Bmp(static_cast<int32_t>(d));
  return IECoordTrunc(static_cast<double>(d) * f100DZoom + Sc);
}

int32_t TIEViewAxis::Bmp2Scr(int32_t x) const {
  const int64_t d = static_cast<int64_t>(x) - Sc;
  if (d >= 0 && d < Table.WinBmp2ScrSize())
    return IECoordTrunc(static_cast<double>(Table.WinBmp2Scr(static_cast<int32_t>(d))) + Off);
  const double origin = IECoordRound(-static_cast<double>(Snap(View)) * f100DZoom);
  return IECoordRound((static_cast<double>(x) + origin) * fZoomD100 + Off);
}

int32_t TIEViewAxis::LimitZoomed(int32_t Size, bool Extra) const {
  return IECoordTrunc((Extra ? Size + 1.0 : Size) * fZoomD100);
}

int32_t TIEViewAxis::MaxOrigin(int32_t Zoomed, int32_t Viewport) const {
  const int64_t m = int64_t{Zoomed} - Viewport;
  // What is left is counted in zoomed pixels from the image's start, wherever the image sits in
  // the client area: less than one image pixel is nothing to scroll to.
  if (m <= 0 || IECoordTrunc(static_cast<double>(m) * f100DZoom) == 0) return 0;
  return IECoordClamp(m);
}

int32_t TIEViewAxis::Clamp(int64_t v, int32_t Lo, int32_t Hi) {
  return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(v, Hi), Lo));
}

int32_t TIEViewAxis::KeepCentre(double NewZoom, int32_t Viewport, int32_t Margin) const {
  const double z = NewZoom / 100;
  const int32_t half = Viewport / 2;
  // The image point at the viewport centre, and the origin that keeps it there at the new zoom.
  const int32_t c = IECoordRound((static_cast<double>(half) + View - Off + Margin) * f100DZoom);
  return IECoordTrunc(c * z - half);
}

void IEMaxOrigins(const TIEViewAxis& X, const TIEViewAxis& Y, int32_t W, int32_t H, TIEAxisRoom RX,
                  TIEAxisRoom RY, bool Scrollable, int32_t& mx, int32_t& my) {
  const int64_t vw = RX.Viewport, vh = RY.Viewport;
  int32_t zw = X.LimitZoomed(W, false), zh = Y.LimitZoomed(H, false);
  const bool equal = X.Zoom() == Y.Zoom();
  if (equal) {
    if (vw + 10 < zw && vh + 10 < zh && Scrollable) {
      zw = X.LimitZoomed(W, true);
      zh = Y.LimitZoomed(H, true);
    }
  } else {
    if (vw + 10 < zw) zw = X.LimitZoomed(W, true);
    if (vh + 10 < zh) zh = Y.LimitZoomed(H, true);
  }
  mx = my = 0;
  if (zw <= 0 || zh <= 0) return;
  mx = X.MaxOrigin(zw, RX.Viewport);
  my = Y.MaxOrigin(zh, RY.Viewport);
  // An image that fits the frame needs no scrolling: otherwise the bars it calls for would keep
  // themselves.
  if (equal) {
    if (RX.Frame >= zw && RY.Frame >= zh) mx = my = 0;
  } else {
    if (RX.Frame >= zw) mx = 0;
    if (RY.Frame >= zh) my = 0;
  }
}

int32_t IEViewport(int32_t Client, int32_t Bar, bool Shown, int32_t Margin) {
  return IECoordClamp(
      std::max<int64_t>(0, int64_t{Client} - (Shown ? Bar : 0) - 2 * int64_t{Margin}));
}

TIEBarLayout IESolveScrollBars(const TIEViewAxis& X, const TIEViewAxis& Y, int32_t W, int32_t H,
                               const TIEBarRoom& Room) {
  TIEBarLayout l;
  l.HBar = Room.AllowH && Room.AlwaysVisible;
  l.VBar = Room.AllowV && Room.AlwaysVisible;
  // Showing a bar only narrows a viewport, which only raises the limits: starting with no bar
  // that may go, the bars only come, and at most two rounds add one.
  for (int round = 0; round < 3; ++round) {
    l.ViewportWidth = IEViewport(Room.Width, Room.VBarWidth, l.VBar, Room.Margin);
    l.ViewportHeight = IEViewport(Room.Height, Room.HBarHeight, l.HBar, Room.Margin);
    IEMaxOrigins(X, Y, W, H, {l.ViewportWidth, Room.FrameWidth},
                 {l.ViewportHeight, Room.FrameHeight}, Room.AllowH || Room.AllowV, l.MaxX, l.MaxY);
    const bool h = l.HBar || (Room.AllowH && l.MaxX >= 1);
    const bool v = l.VBar || (Room.AllowV && l.MaxY >= 1);
    if (h == l.HBar && v == l.VBar) break;
    l.HBar = h;
    l.VBar = v;
  }
  return l;
}

}  // namespace vellum
