// Scrolling by shifting the back buffer: after a change of the origin alone, the pixels that stay
// visible move with the image and only the uncovered strips are composed. Done only where the
// result is exactly what a full composition gives: the image's pixel at a client point must depend
// on the origin only through the shift (1:1, the nearest-pixel tables, which follow the zoomed
// image, and the zoom cache of filtered zooms), and so must what shows under and around it: the
// background must be hidden by an opaque image over the whole client area, uniform (a solid
// colour), or a chessboard moved by whole periods (it is anchored to the window).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/view/ieimageview.h"
#include "imaging/view/ielayer.h"
#include "imaging/view/iezoomcache.h"

namespace vellum {

TIEImageView::TComposition TIEImageView::CurrentComposition() {
  TComposition c;
  c.Epoch = fComposeEpoch;
  c.Width = ClientWidth();
  c.Height = ClientHeight();
  c.OffX = fXAxis.Off;
  c.OffY = fYAxis.Off;
  c.RX = fXAxis.R;
  c.RY = fYAxis.R;
  c.ZoomedX = fXAxis.Zoomed;
  c.ZoomedY = fYAxis.Zoomed;
  c.OriginX = std::max(0, fXAxis.Snap(fXAxis.View));
  c.OriginY = std::max(0, fYAxis.Snap(fYAxis.View));
  c.ZoomX = fXAxis.Zoom();
  c.ZoomY = fYAxis.Zoom();
  c.Settled = fViewStable == 0;
  if (IsIEBitmapValid()) {
    c.Image = fIEBitmap;
    c.ImageStamp = fIEBitmap->ChangeStamp();
    if (const TIEBitmap* a = fIEBitmap->AlphaChannelOpt()) c.AlphaStamp = a->ChangeStamp();
  }
  return c;
}

bool TIEImageView::ComposeByShift(const TRect& rc) {
  if (!fComposedValid) return false;
  const TComposition now = CurrentComposition();
  TComposition was = fComposed;
  was.OriginX = now.OriginX;
  was.OriginY = now.OriginY;
  if (!(was == now)) return false;
  const int32_t cw = now.Width, ch = now.Height;
  if (rc.Left > 0 || rc.Top > 0 || rc.Right < cw || rc.Bottom < ch) return false;
  // Content moves by the change of the drawn origin.
  const int64_t sx = int64_t{fComposed.OriginX} - now.OriginX;
  const int64_t sy = int64_t{fComposed.OriginY} - now.OriginY;
  if (sx == 0 && sy == 0) return false;
  if (std::abs(sx) >= cw || std::abs(sy) >= ch) return false;

  // What else paints into the buffer must follow the shift too.
  if (fLayers.size() != 1 || !now.Image || fOnDrawBackground || fOnDrawLayer || fOnDrawBackBuffer ||
      fBackgroundOuter != clNone || fSoftCrop == iesfGrid || fSoftCrop == iesfAdd ||
      ShowsBlankDesignView())
    return false;
  auto* layer = dynamic_cast<TIEImageLayer*>(fLayers.front().get());
  if (!layer || layer->Bitmap() != now.Image || !layer->Visible() || layer->PosX() != 0 ||
      layer->PosY() != 0 || layer->Rotate() != 0 || layer->BorderColor() != clNone)
    return false;
  // A filtered zoom is shift-invariant only through the zoom cache.
  const bool unit = now.ZoomX == 100 && now.ZoomY == 100;
  const bool filtered =
      !unit && now.Settled && (ActiveZoomFilter() != rfNone || layer->ResampleFilter() != rfNone);
  if (filtered && !TIEZoomCache::Serves(fIEBitmap)) return false;

  TIEBitmap* image = fIEBitmap;
  const TIEBitmap* alpha = image->AlphaChannelOpt();
  const bool opaque = image->AlphaLocation() != iaRGBA &&
                      (!alpha || alpha->Full() || !fEnableAlphaChannel) &&
                      layer->Transparency() >= 255 && layer->Opacity() >= 1;
  const bool covers = now.OffX <= 0 && now.OffY <= 0 && int64_t{now.OffX} + now.RX >= cw &&
                      int64_t{now.OffY} + now.RY >= ch &&
                      int64_t{now.ZoomedX} - now.OriginX + now.OffX >= cw &&
                      int64_t{now.ZoomedY} - now.OriginY + now.OffY >= ch;
  const int64_t period = 2 * int64_t{fChessboardSize};
  const bool background = (opaque && covers) || fBackgroundStyle == iebsSolid ||
                          (fBackgroundStyle == iebsChessboard && fChessboardBrushStyle == bsSolid &&
                           fChessboardSize > 0 && sx % period == 0 && sy % period == 0);
  if (!background) return false;

  // Rows move in the order that reads each before it is overwritten.
  const auto w = static_cast<size_t>(cw - std::abs(sx)) * 3;
  const int64_t from = sx > 0 ? 0 : -sx, to = sx > 0 ? sx : 0;
  auto move = [&](int32_t y) {
    uint8_t* d = fBackBuffer->GetScanline(y);
    const uint8_t* s = fBackBuffer->GetScanline(static_cast<int32_t>(y - sy));
    if (d && s) std::memmove(d + 3 * to, s + 3 * from, w);
  };
  if (sy > 0) {
    for (int32_t y = ch - 1; y >= sy; --y) move(y);
  } else {
    for (int32_t y = 0; y < ch + sy; ++y) move(y);
  }
  // The uncovered strips: whole rows, then columns beside the moved rows (edges included).
  const int32_t movedTop = static_cast<int32_t>(std::max<int64_t>(sy, 0));
  const int32_t movedBottom = static_cast<int32_t>(std::min<int64_t>(ch, ch + sy)) - 1;
  if (sy > 0) {
    const TRect strip = Rect(0, 0, cw - 1, movedTop - 1);
    PaintToEx(fBackBuffer, &strip, true, true);
  } else if (sy < 0) {
    const TRect strip = Rect(0, movedBottom + 1, cw - 1, ch - 1);
    PaintToEx(fBackBuffer, &strip, true, true);
  }
  if (sx > 0) {
    const TRect strip = Rect(0, movedTop, static_cast<int32_t>(sx) - 1, movedBottom);
    PaintToEx(fBackBuffer, &strip, true, true);
  } else if (sx < 0) {
    const TRect strip = Rect(static_cast<int32_t>(cw + sx), movedTop, cw - 1, movedBottom);
    PaintToEx(fBackBuffer, &strip, true, true);
  }
  fBackBuffer->Changed();
  ++fShiftedCompositions;
  return true;
}

}  // namespace vellum
