// Where the image lies in the client area: the paint coordinates, the render rectangles, the
// coordinate tables and the conversions between client and image coordinates.
#include <algorithm>

#include "imaging/view/ieimageview.h"

namespace vellum {

// Takes the first source that applies: the client width passed through IEViewport with the outer
// margin once a window handle exists, then the control's own width, then 50. The last keeps the
// extent nonzero for a view that has no window yet. ViewportHeight tests the same conditions in
// the same order, so both axes are measured from the same source.
int32_t TIEImageView::ViewportWidth() const {
  if (HasParentWindow() && HandleAllocated())
    return IEViewport(TIEView::ClientWidth(), 0, false, fOuterMargin);
  if (ShowsBlankDesignView() || fDisplayOptions.Contains(iedoPaintWhenOffScreen)) return Width();
  return 50;
}

int32_t TIEImageView::ViewportHeight() const {
  if (HasParentWindow() && HandleAllocated())
    return IEViewport(TIEView::ClientHeight(), 0, false, fOuterMargin);
  if (ShowsBlankDesignView() || fDisplayOptions.Contains(iedoPaintWhenOffScreen)) return Height();
  return 50;
}

// Works from fLayersRect as it stands and does not refresh it, so the rectangle must be current
// before the call.
void TIEImageView::CalcPaintCoords() {
  if (ShowsBlankDesignView()) {
    fXAxis.PlaceBlank(fLayersRect.width, Width(), fOuterMargin);
    fYAxis.PlaceBlank(fLayersRect.height, Height(), fOuterMargin);
    return;
  }
  // Every alignment other than centre and right falls through to the start edge.
  fXAxis.Place(fImageHorizAlignment == iehCenter  ? ieaaCenter
               : fImageHorizAlignment == iehRight ? ieaaEnd
                                                  : ieaaStart,
               ViewportWidth(), fLayersRect.x, fLayersRect.width, fOuterMargin);
  fYAxis.Place(fImageVertAlignment == ievCenter   ? ieaaCenter
               : fImageVertAlignment == ievBottom ? ieaaEnd
                                                  : ieaaStart,
               ViewportHeight(), fLayersRect.y, fLayersRect.height, fOuterMargin);
}

int32_t TIEImageView::SnapViewX(int32_t v) const { return fXAxis.Snap(v); }
int32_t TIEImageView::SnapViewY(int32_t v) const { return fYAxis.Snap(v); }

// Must run before BuildCoordTables, which takes R from the axes for both its key and its tables.
void TIEImageView::CalcRenderRects() {
  fXAxis.Render(fLayersRect.width);
  fYAxis.Render(fLayersRect.height);
}

// Rebuilds the tables only when the key changes. A scroll that leaves zoom, R, image size and
// client size alone keeps them and only repositions them at the end.
void TIEImageView::BuildCoordTables() {
  const int32_t w = fLayersRect.width, h = fLayersRect.height;
  // The stored windows cover what a paint of the client area reads; the rest of a destination
  // wider than the client (a huge zoom) is computed when asked for.
  const int32_t storedX = std::max(ClientWidth(), 1), storedY = std::max(ClientHeight(), 1);
  // The stored lengths are at least 1: a 0 by 0 client gives 1 and 1. Any new input that alters
  // what Build produces has to join this key, or stale tables would be reused.
  const TLutKey key{fXAxis.Zoom(), fYAxis.Zoom(), fXAxis.R, fYAxis.R, w, h, storedX, storedY};
  if (key != fLutLast) {
    fXAxis.Table.Clear();
    fYAxis.Table.Clear();
    fLutLast = TLutKey{};  // not stored until the tables exist, so the next call tries again
    // An empty extent on one axis leaves both axes without tables.
    if (fXAxis.R == 0 || fYAxis.R == 0 || w <= 0 || h <= 0) return;
    fXAxis.Table.Build(fXAxis.Zoomed, fXAxis.R, w, fXAxis.Zoom(), fXAxis.ZoomD100(), fXAxis.Z100D(),
                       storedX);
    fYAxis.Table.Build(fYAxis.Zoomed, fYAxis.R, h, fYAxis.Zoom(), fYAxis.ZoomD100(), fYAxis.Z100D(),
                       storedY);
    fLutLast = key;
    ++fCoordTableRebuilds;
  }
  // Both tables are cleared and built together, so the size of the X table answers for Y as well.
  if (fXAxis.Table.WinScr2BmpSize() > 0) {
    fXAxis.PositionTable();
    fYAxis.PositionTable();
  }
}

void TIEImageView::UpdateRenderCoords() {
  CalcRenderRects();
  BuildCoordTables();
}

// Refreshes the layout first, so the results reflect the current layers and not the last paint.
void TIEImageView::GetRenderRectangles(int32_t& xDst, int32_t& yDst, int32_t& dxDst, int32_t& dyDst,
                                       int32_t& xSrc, int32_t& ySrc, int32_t& dxSrc,
                                       int32_t& dySrc) {
  RefreshLayersRect();
  UpdateRenderCoords();
  xDst = fXAxis.Off;
  yDst = fYAxis.Off;
  dxDst = fXAxis.R;
  dyDst = fYAxis.R;
  xSrc = fXAxis.Sc;
  ySrc = fYAxis.Sc;
  dxSrc = fXAxis.Sw;
  dySrc = fYAxis.Sw;
}

// CurrentLayer: layer 0 sits at (0, 0), so its own conversion is the view's.
int32_t TIEImageView::XScr2Bmp(int32_t x, bool) const { return fXAxis.Scr2Bmp(x); }
int32_t TIEImageView::YScr2Bmp(int32_t y, bool) const { return fYAxis.Scr2Bmp(y); }
int32_t TIEImageView::XBmp2Scr(int32_t x, bool) const { return fXAxis.Bmp2Scr(x); }
int32_t TIEImageView::YBmp2Scr(int32_t y, bool) const { return fYAxis.Bmp2Scr(y); }

// Converts the two corners as independent points; the right and bottom edges get no adjustment for
// being inclusive or exclusive.
TRect TIEImageView::RectScr2Bmp(const TRect& R) const {
  return Rect(XScr2Bmp(R.Left), YScr2Bmp(R.Top), XScr2Bmp(R.Right), YScr2Bmp(R.Bottom));
}

TRect TIEImageView::RectBmp2Scr(const TRect& R) const {
  return Rect(XBmp2Scr(R.Left), YBmp2Scr(R.Top), XBmp2Scr(R.Right), YBmp2Scr(R.Bottom));
}

void TIEImageView::SetCenter(bool Value) {
  const TIEAlive alive = Alive();
  SetImageHorizAlignment(Value ? iehCenter : iehLeft);  // its update's handlers may free the view
  if (alive) SetImageVertAlignment(Value ? ievCenter : ievTop);
}

void TIEImageView::SetImageHorizAlignment(TIEHAlign Value) {
  if (Value == fImageHorizAlignment) return;
  fImageHorizAlignment = Value;
  // Set ahead of Update so that the reason is already in place when it runs.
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
