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
    switch (fImageHorizAlignment) {
      case iehCenter:
        fOffX = fExtX < a ? (a - fExtX) / 2 - fLayersRect.x : -fLayersRect.x;
        break;
      case iehRight:
        if (fExtX < a) fOffX = std::min(a - fZZWW, a - fOuterMargin);
        break;
      case iehLeft:
        break;
    }
    switch (fImageVertAlignment) {
      case ievCenter:
        fOffY = fExtY < b ? (b - fExtY) / 2 - fLayersRect.y : -fLayersRect.y;
        break;
      case ievBottom:
        if (fExtY < b) fOffY = std::min(b - fZZHH, b - fOuterMargin);
        break;
      case ievTop:
        break;
    }
  }
  fOffX += fOuterMargin;
  fOffY += fOuterMargin;
}

int32_t TIEImageView::SnapViewX(int32_t v) const {
  if (v < 0) return 0;
  if (v >= fZZWW) return v;
  if (fXAxis.Built() && v < fXAxis.Scr2BmpSize()) return fXAxis.Bmp2Scr(fXAxis.Scr2Bmp(v));
  return v;
}

int32_t TIEImageView::SnapViewY(int32_t v) const {
  if (v < 0) return 0;
  if (v >= fZZHH) return v;
  if (fYAxis.Built() && v < fYAxis.Scr2BmpSize()) return fYAxis.Bmp2Scr(fYAxis.Scr2Bmp(v));
  return v;
}

void TIEImageView::CalcRenderRects() {
  fScX = fScY = fScW = fScH = 0;
  const int32_t w = fLayersRect.width, h = fLayersRect.height;
  if (fZZWW != 0) {
    const double k = static_cast<double>(w) / fZZWW;
    fScX = IECoordRound(SnapViewX(fViewX) * k);
    fScW = IECoordRound(k * fExtX);
    if (w < fScX + fScW) --fScW;
    // At a huge zoom the origin's extra pixel lies past the image: nothing of it is drawn.
    fScW = std::max(fScW, 0);
  }
  if (fZZHH != 0) {
    const double k = static_cast<double>(h) / fZZHH;
    fScY = IECoordRound(SnapViewY(fViewY) * k);
    fScH = IECoordRound(k * fExtY);
    if (h < fScY + fScH) --fScH;
    fScH = std::max(fScH, 0);
  }
  if (fZoomX > 100) {
    fRW = IECoordTrunc(fScW * fZoomD100X);
    if (fRW < fExtX && w >= fScX + fScW + 1) {
      ++fScW;
      fRW = IECoordTrunc(fScW * fZoomD100X);
    }
  } else {
    fRW = std::max(0, fExtX);
  }
  if (fZoomY > 100) {
    fRH = IECoordTrunc(fScH * fZoomD100Y);
    if (fRH < fExtY && h >= fScY + fScH + 1) {
      ++fScH;
      fRH = IECoordTrunc(fScH * fZoomD100Y);
    }
  } else {
    fRH = std::max(0, fExtY);
  }
}

void TIEImageView::BuildCoordTables() {
  const int32_t w = fLayersRect.width, h = fLayersRect.height;
  // The stored windows cover what a paint of the client area reads; the rest of a destination
  // wider than the client (a huge zoom) is computed when asked for.
  const int32_t storedX = std::max(ClientWidth(), 1), storedY = std::max(ClientHeight(), 1);
  if (fZoomX != fLutLastZoomX || fZoomY != fLutLastZoomY || fRW != fLutLastRW ||
      fRH != fLutLastRH || w != fLutLastMaxLayerWidth || h != fLutLastMaxLayerHeight ||
      storedX != fLutLastStoredX || storedY != fLutLastStoredY) {
    fXAxis.Clear();
    fYAxis.Clear();
    fLutLastZoomX = fLutLastZoomY = -1;
    fLutLastRW = fLutLastRH = fLutLastMaxLayerWidth = fLutLastMaxLayerHeight = -1;
    fLutLastStoredX = fLutLastStoredY = -1;
    if (fRW == 0 || fRH == 0 || w <= 0 || h <= 0) return;
    fXAxis.Build(fZZWW, fRW, w, fZoomX, fZoomD100X, f100DZoomX, storedX);
    fYAxis.Build(fZZHH, fRH, h, fZoomY, fZoomD100Y, f100DZoomY, storedY);
    fLutLastZoomX = fZoomX;
    fLutLastZoomY = fZoomY;
    fLutLastRW = fRW;
    fLutLastRH = fRH;
    fLutLastMaxLayerWidth = w;
    fLutLastMaxLayerHeight = h;
    fLutLastStoredX = storedX;
    fLutLastStoredY = storedY;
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

int32_t TIEImageView::XScr2Bmp(int32_t x, bool CurrentLayer) const {
  (void)CurrentLayer;  // layer 0 sits at (0, 0): its conversion is the view's
  const int64_t d = static_cast<int64_t>(x) - fOffX;
  if (d >= 0 && d < fXAxis.WinScr2BmpSize()) return fXAxis.WinScr2Bmp(static_cast<int32_t>(d));
  return IECoordTrunc(static_cast<double>(d) * f100DZoomX + fScX);
}

int32_t TIEImageView::YScr2Bmp(int32_t y, bool CurrentLayer) const {
  (void)CurrentLayer;
  const int64_t d = static_cast<int64_t>(y) - fOffY;
  if (d >= 0 && d < fYAxis.WinScr2BmpSize()) return fYAxis.WinScr2Bmp(static_cast<int32_t>(d));
  return IECoordTrunc(static_cast<double>(d) * f100DZoomY + fScY);
}

int32_t TIEImageView::XBmp2Scr(int32_t x, bool CurrentLayer) const {
  (void)CurrentLayer;
  const int64_t d = static_cast<int64_t>(x) - fScX;
  if (d >= 0 && d < fXAxis.WinBmp2ScrSize())
    return IECoordTrunc(static_cast<double>(fXAxis.WinBmp2Scr(static_cast<int32_t>(d))) + fOffX);
  const double origin = IECoordRound(-static_cast<double>(SnapViewX(fViewX)) * f100DZoomX);
  return IECoordRound((static_cast<double>(x) + origin) * fZoomD100X + fOffX);
}

int32_t TIEImageView::YBmp2Scr(int32_t y, bool CurrentLayer) const {
  (void)CurrentLayer;
  const int64_t d = static_cast<int64_t>(y) - fScY;
  if (d >= 0 && d < fYAxis.WinBmp2ScrSize())
    return IECoordTrunc(static_cast<double>(fYAxis.WinBmp2Scr(static_cast<int32_t>(d))) + fOffY);
  const double origin = IECoordRound(-static_cast<double>(SnapViewY(fViewY)) * f100DZoomY);
  return IECoordRound((static_cast<double>(y) + origin) * fZoomD100Y + fOffY);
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
