// Where the image lies in the client area: the paint coordinates, the render rectangles, the
// coordinate tables and the conversions between client and image coordinates.
#include <algorithm>

#include "imaging/view/ieimageview.h"

namespace vellum {

int32_t TIEImageView::ViewportWidth() const {
  if (HasParentWindow() && HandleAllocated())
    return std::max(0, TIEView::ClientWidth() - 2 * fOuterMargin);
  if (ShowsBlankDesignView() || fDisplayOptions.Contains(iedoPaintWhenOffScreen)) return Width();
  return 50;
}

int32_t TIEImageView::ViewportHeight() const {
  if (HasParentWindow() && HandleAllocated())
    return std::max(0, TIEView::ClientHeight() - 2 * fOuterMargin);
  if (ShowsBlankDesignView() || fDisplayOptions.Contains(iedoPaintWhenOffScreen)) return Height();
  return 50;
}

namespace {

// Where an image of extent Ext (zoomed size Zoomed, layers at Pos) starts in a viewport of size
// Room: 0 = left or top, 1 = centre, 2 = right or bottom.
int32_t PlaceAxis(int32_t Align, int32_t Ext, int32_t Room, int32_t Zoomed, int32_t Pos,
                  int32_t Margin) {
  switch (Align) {
    case 1:
      return Ext < Room ? (Room - Ext) / 2 - Pos : -Pos;
    case 2:
      return Ext < Room ? std::min(Room - Zoomed, Room - Margin) : 0;
    default:
      return 0;
  }
}

// One axis of the render rectangles: the visible source columns (first Sc, count Sw) of an image
// of Size columns and the destination width R they are drawn into.
void RenderAxis(int32_t Size, int32_t Zoomed, int32_t Snapped, int32_t Ext, double Zoom,
                double ZoomD100, int32_t& Sc, int32_t& Sw, int32_t& R) {
  Sc = Sw = 0;
  if (Zoomed != 0) {
    const double k = static_cast<double>(Size) / Zoomed;
    Sc = IECoordRound(Snapped * k);
    Sw = IECoordRound(k * Ext);
    if (Size < Sc + Sw) --Sw;
    // At a huge zoom the origin's extra pixel lies past the image: nothing of it is drawn.
    Sw = std::max(Sw, 0);
  }
  if (Zoom > 100) {
    R = IECoordTrunc(Sw * ZoomD100);
    if (R < Ext && Size >= Sc + Sw + 1) {
      ++Sw;
      R = IECoordTrunc(Sw * ZoomD100);
    }
  } else {
    R = std::max(0, Ext);
  }
}

}  // namespace

void TIEImageView::CalcPaintCoords() {
  const int32_t a = ViewportWidth(), b = ViewportHeight();
  fZZWW = IECoordRound(fLayersRect.width * fZoomD100X);
  fZZHH = IECoordRound(fLayersRect.height * fZoomD100Y);
  fOffX = 0;
  fOffY = 0;
  if (ShowsBlankDesignView()) {
    fExtX = std::min(fZZWW, Width());
    fExtY = std::min(fZZHH, Height());
  } else {
    fExtX = std::min(fZZWW, a);
    fExtY = std::min(fZZHH, b);
    fOffX = PlaceAxis(fImageHorizAlignment == iehCenter  ? 1
                      : fImageHorizAlignment == iehRight ? 2
                                                         : 0,
                      fExtX, a, fZZWW, fLayersRect.x, fOuterMargin);
    fOffY = PlaceAxis(fImageVertAlignment == ievCenter   ? 1
                      : fImageVertAlignment == ievBottom ? 2
                                                         : 0,
                      fExtY, b, fZZHH, fLayersRect.y, fOuterMargin);
  }
  fOffX += fOuterMargin;
  fOffY += fOuterMargin;
}

namespace {

// SnapViewX and SnapViewY on one axis.
int32_t SnapAxis(const TIECoordAxis& Axis, int32_t v, int32_t Zoomed) {
  if (v < 0) return 0;
  if (v >= Zoomed) return v;
  if (Axis.Built() && v < Axis.Scr2BmpSize()) return Axis.Bmp2Scr(Axis.Scr2Bmp(v));
  return v;
}

}  // namespace

int32_t TIEImageView::SnapViewX(int32_t v) const { return SnapAxis(fXAxis, v, fZZWW); }
int32_t TIEImageView::SnapViewY(int32_t v) const { return SnapAxis(fYAxis, v, fZZHH); }

void TIEImageView::CalcRenderRects() {
  RenderAxis(fLayersRect.width, fZZWW, SnapViewX(fViewX), fExtX, fZoomX, fZoomD100X, fScX, fScW,
             fRW);
  RenderAxis(fLayersRect.height, fZZHH, SnapViewY(fViewY), fExtY, fZoomY, fZoomD100Y, fScY, fScH,
             fRH);
}

void TIEImageView::BuildCoordTables() {
  const int32_t w = fLayersRect.width, h = fLayersRect.height;
  // The stored windows cover what a paint of the client area reads; the rest of a destination
  // wider than the client (a huge zoom) is computed when asked for.
  const int32_t storedX = std::max(ClientWidth(), 1), storedY = std::max(ClientHeight(), 1);
  const TLutKey key{fZoomX, fZoomY, fRW, fRH, w, h, storedX, storedY};
  if (key != fLutLast) {
    fXAxis.Clear();
    fYAxis.Clear();
    fLutLast = TLutKey{};  // not stored until the tables exist, so the next call tries again
    if (fRW == 0 || fRH == 0 || w <= 0 || h <= 0) return;
    fXAxis.Build(fZZWW, fRW, w, fZoomX, fZoomD100X, f100DZoomX, storedX);
    fYAxis.Build(fZZHH, fRH, h, fZoomY, fZoomD100Y, f100DZoomY, storedY);
    fLutLast = key;
    ++fCoordTableRebuilds;
  }
  if (fXAxis.WinScr2BmpSize() > 0) {
    fXAxis.Position(SnapViewX(fViewX), fScX);
    fYAxis.Position(SnapViewY(fViewY), fScY);
  }
}

void TIEImageView::UpdateRenderCoords() {
  CalcRenderRects();
  BuildCoordTables();
}

void TIEImageView::GetRenderRectangles(int32_t& xDst, int32_t& yDst, int32_t& dxDst, int32_t& dyDst,
                                       int32_t& xSrc, int32_t& ySrc, int32_t& dxSrc,
                                       int32_t& dySrc) {
  RefreshLayersRect();
  UpdateRenderCoords();
  xDst = fOffX;
  yDst = fOffY;
  dxDst = fRW;
  dyDst = fRH;
  xSrc = fScX;
  ySrc = fScY;
  dxSrc = fScW;
  dySrc = fScH;
}

namespace {

// A client coordinate to an image one: through the window for the current origin, else by the
// zoom from the first visible image column.
int32_t Scr2BmpAxis(const TIECoordAxis& Axis, int32_t x, int32_t Off, double Z100D, int32_t Sc) {
  const int64_t d = static_cast<int64_t>(x) - Off;
  if (d >= 0 && d < Axis.WinScr2BmpSize()) return Axis.WinScr2Bmp(static_cast<int32_t>(d));
  return IECoordTrunc(static_cast<double>(d) * Z100D + Sc);
}

int32_t Bmp2ScrAxis(const TIECoordAxis& Axis, int32_t x, int32_t Off, double ZD100, double Z100D,
                    int32_t Sc, int32_t Snapped) {
  const int64_t d = static_cast<int64_t>(x) - Sc;
  if (d >= 0 && d < Axis.WinBmp2ScrSize())
    return IECoordTrunc(static_cast<double>(Axis.WinBmp2Scr(static_cast<int32_t>(d))) + Off);
  const double origin = IECoordRound(-static_cast<double>(Snapped) * Z100D);
  return IECoordRound((static_cast<double>(x) + origin) * ZD100 + Off);
}

}  // namespace

// CurrentLayer: layer 0 sits at (0, 0), so its own conversion is the view's.
int32_t TIEImageView::XScr2Bmp(int32_t x, bool) const {
  return Scr2BmpAxis(fXAxis, x, fOffX, f100DZoomX, fScX);
}

int32_t TIEImageView::YScr2Bmp(int32_t y, bool) const {
  return Scr2BmpAxis(fYAxis, y, fOffY, f100DZoomY, fScY);
}

int32_t TIEImageView::XBmp2Scr(int32_t x, bool) const {
  return Bmp2ScrAxis(fXAxis, x, fOffX, fZoomD100X, f100DZoomX, fScX, SnapViewX(fViewX));
}

int32_t TIEImageView::YBmp2Scr(int32_t y, bool) const {
  return Bmp2ScrAxis(fYAxis, y, fOffY, fZoomD100Y, f100DZoomY, fScY, SnapViewY(fViewY));
}

TRect TIEImageView::RectScr2Bmp(const TRect& R) const {
  return Rect(XScr2Bmp(R.Left), YScr2Bmp(R.Top), XScr2Bmp(R.Right), YScr2Bmp(R.Bottom));
}

TRect TIEImageView::RectBmp2Scr(const TRect& R) const {
  return Rect(XBmp2Scr(R.Left), YBmp2Scr(R.Top), XBmp2Scr(R.Right), YBmp2Scr(R.Bottom));
}

void TIEImageView::SetCenter(bool Value) {
  SetImageHorizAlignment(Value ? iehCenter : iehLeft);
  SetImageVertAlignment(Value ? ievCenter : ievTop);
}

void TIEImageView::SetImageHorizAlignment(TIEHAlign Value) {
  if (Value == fImageHorizAlignment) return;
  fImageHorizAlignment = Value;
  fUpdateReason = ieurScrolled;
  Update();
}

void TIEImageView::SetImageVertAlignment(TIEVAlign Value) {
  if (Value == fImageVertAlignment) return;
  fImageVertAlignment = Value;
  fUpdateReason = ieurScrolled;
  Update();
}

}  // namespace vellum
