// The paint pipeline of TIEImageView: WM_PAINT composes the view into the back buffer only when
// something changed (Update marks it stale) and otherwise copies from it, so re-exposing the
// window costs one block copy.
#include <algorithm>
#include <cstdint>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/ieexception.h"
#include "imaging/bitmap/ierender.h"
#include "imaging/settings/iesettings.h"
#include "imaging/view/iebackground.h"
#include "imaging/view/ieimageview.h"
#include "imaging/view/ievectorcanvas.h"
#include "imaging/view/iezoomcache.h"
#include "platform/drawing/tbitmap.h"
#include "platform/drawing/tcanvas.h"

namespace vellum {

namespace {

// The product name of the version caption.
constexpr const char* kProductName = "Vellum";

}  // namespace

void TIEImageView::SetSoftCrop(TIESoftCropMode Value) {
  if (Value == fSoftCrop) return;
  fSoftCrop = Value;
  Update();
}

void TIEImageView::SetSoftCropValue(int32_t Value) {
  if (Value == fSoftCropValue) return;
  fSoftCropValue = Value;
  Update();
}

void TIEImageView::Paint() {
  if (!HandleAllocated()) return;
  // A paint asked for while one is composing (a handler that resized the window and pumped the
  // messages) waits for it to end: it would reallocate the buffer the running one draws into.
  if (fPaintDepth > 0) {
    fPaintDeferred = true;
    return;
  }
  const bool offScreen = fDisplayOptions.Contains(iedoPaintWhenOffScreen);
  if ((!HasParentWindow() || ClientWidth() == 0 || ClientHeight() == 0) && !offScreen) return;
  TCanvas* canvas = Canvas();
  const bool locked = fLockPaint > 0;
  // This paint answers the requests made before it; one made by a handler during it stays.
  const bool full = fFullUpdateRequest;
  fFullUpdateRequest = false;
  // The paint handlers (and those the composition calls) may free the view: it ends there.
  const TIEAlive alive = Alive();
  // A failing step leaves the window with what it showed: nothing reaches it before the copy.
  try {
    if (ShowsBlankDesignView()) {
      IEPaintBackground(
          canvas, Surface(), fBackgroundStyle, IEThemedColor(this, ietcPanel, fBackground),
          fBackgroundColor2, 0, 0, ClientWidth(), ClientHeight(), fXAxis.Off, fYAxis.Off,
          SaturateInt32(int64_t{fXAxis.Off} + fXAxis.R),
          SaturateInt32(int64_t{fYAxis.Off} + fYAxis.R), fChessboardSize, fChessboardBrushStyle,
          IEThemedColor(this, ietcGradientBase, fGradientEndColor), fGradientDir, fWallpaper.get(),
          fWallpaperStyle, nullptr, this, true);
      return;
    }
    if (!locked) {
      const int32_t cw = ClientWidth(), ch = ClientHeight();
      TRect rc;
      if (full) {
        rc = Rect(0, 0, cw, ch);
      } else {
        rc = canvas->ClipRect();
        if (rc.Right == 0 || rc.Bottom == 0) {
          rc.Right = cw;
          rc.Bottom = ch;
        }
      }
      // Rulers are off: their areas are 0 wide, so this only keeps the rectangle in the client.
      rc.Left = std::max(rc.Left, 0);
      rc.Top = std::max(rc.Top, 0);
      rc.Right = std::min(rc.Right, cw);
      rc.Bottom = std::min(rc.Bottom, ch);
      PaintRect(rc);
      if (!alive) return;
      if (fOnDrawCanvas) fOnDrawCanvas(this, canvas, Rect(0, 0, cw, ch));
      if (!alive) return;
    }
    if (fOnPaint) fOnPaint(this);
    if (!alive) return;
  } catch (...) {
    if (!alive) return;
    fFullUpdateRequest = fFullUpdateRequest || full;
  }
  const bool designing = ComponentState().Contains(csDesigning);
  if (fDrawDebugInfo == diAlways || (fDrawDebugInfo != diNever && designing))
    PaintDebugInfo(canvas);
  if (fDrawVersion) PaintVersionCaption(canvas);
  SettleTick();
}

void TIEImageView::PaintRect(const TRect& rc) {
  if (!HasParentWindow() && !fDisplayOptions.Contains(iedoPaintWhenOffScreen)) return;
  if (!fBackBuffer) return;
  if (fPaintDepth > 0) {
    fPaintDeferred = true;
    return;
  }
  int32_t cw = ClientWidth(), ch = ClientHeight();
  if (cw <= 0 || ch <= 0) return;
  if (fBackBuffer->Width() != cw || fBackBuffer->Height() != ch ||
      fBackBuffer->PixelFormat() != ie24RGB) {
    if (!fBackBuffer->Allocate(cw, ch, ie24RGB, -1.0, 255))
      throw EIEException("Cannot allocate the back buffer");
    fUpdateBackBuffer = true;
  }
  if (fUpdateBackBuffer) {
    // Cleared before composing: a handler's change during the pass marks the buffer stale again.
    fUpdateBackBuffer = false;
    const TIEAlive alive = Alive();
    struct TDepth {
      TIEImageView* View;
      const TIEAlive& Alive;
      explicit TDepth(TIEImageView* V, const TIEAlive& A) : View(V), Alive(A) {
        ++View->fPaintDepth;
      }
      ~TDepth() {
        if (!Alive) return;
        if (--View->fPaintDepth == 0 && View->fPaintDeferred) {
          View->fPaintDeferred = false;
          View->Invalidate();
        }
      }
    };
    try {
      TDepth depth(this, alive);
      // A scroll alone shifts what is there where that gives the same pixels; a full composition
      // is recorded for the scrolls that follow.
      const bool whole = rc.Left <= 0 && rc.Top <= 0 && rc.Right >= cw && rc.Bottom >= ch;
      const bool shifted = whole && ComposeByShift(rc);
      if (!shifted) PaintToEx(fBackBuffer, &rc, true, true);
      if (!alive) return;
      fComposedValid = whole;
      if (whole) fComposed = CurrentComposition();
      if (fOnDrawBackBuffer) fOnDrawBackBuffer(this);
      if (!alive) return;
    } catch (...) {
      if (alive) fUpdateBackBuffer = true;
      throw;
    }
    // Handlers may have resized the window: the copy takes what both sides still have.
    cw = std::min(ClientWidth(), fBackBuffer->Width());
    ch = std::min(ClientHeight(), fBackBuffer->Height());
  }

  const int32_t w = std::min(rc.Right - rc.Left, cw), h = std::min(rc.Bottom - rc.Top, ch);
  TBitmap* buffer = fBackBuffer->VclBitmap();
  TCanvas* window = Canvas();
  if (buffer && window && w > 0 && h > 0) {
    const TIEGlobalSettings* g = GetGlobalSettings();
    if (g->SystemColors() <= 23 && !g->IsRemoteSession()) {
      // A low-colour screen dithers the copy.
      window->SetStretchBltMode(HALFTONE);
      window->StretchBlt(rc.Left, rc.Top, w, h, buffer->Canvas(), rc.Left, rc.Top, w, h, SRCCOPY);
    } else {
      window->BitBlt(rc.Left, rc.Top, w, h, buffer->Canvas(), rc.Left, rc.Top, SRCCOPY);
    }
  }
  fOldHandle = Impl();
}

void TIEImageView::PaintToEx(TIEBitmap* ABitmap, const TRect* UpdRect, bool drawBackground,
                             bool drawGadgets) {
  (void)drawGadgets;  // no gadget is shown by this view
  if (!ABitmap) return;
  if (ABitmap->PixelFormat() != ie24RGB) throw EIEException("Dest bitmap must be ie24RGB");
  RefreshLayersRect();
  UpdateRenderCoords();
  if (ShowsBlankDesignView() || fLayers.empty()) return;
  if (ABitmap->Width() <= 0 || ABitmap->Height() <= 0) return;
  if (IsIEBitmapValid() && fIEBitmap->AlphaLocation() == iaAlphaChannel) {
    const TIEBitmap* alpha = fIEBitmap->AlphaChannelOpt();
    if (alpha && (alpha->Width() != fIEBitmap->Width() || alpha->Height() != fIEBitmap->Height()))
      return;
  }
  TIERect upd;
  const TIERect* updRect = nullptr;
  if (UpdRect) {
    upd = TIERect{UpdRect->Left, UpdRect->Top, UpdRect->Right, UpdRect->Bottom};
    updRect = &upd;
  }
  const TIEAlive alive = Alive();

  // The renderer reads the view's tables from the first destination column it draws (the client's
  // column 0 when the image starts left of it); they hold at most the client's width, so a wider
  // destination bitmap gets tables built by the renderer instead.
  auto table = [](int32_t* Stored, int32_t StoredLength, int32_t Offset, int32_t Extent,
                  int32_t DestSize) -> int32_t* {
    if (!Stored) return nullptr;
    const int64_t skip = Offset < 0 ? -int64_t{Offset} : 0;
    const int64_t start = std::max<int64_t>(Offset, 0);
    const int64_t needed = std::min<int64_t>(int64_t{Extent} - skip, DestSize - start);
    if (needed <= 0) return Stored;
    return skip + needed <= StoredLength ? Stored + skip : nullptr;
  };
  auto tooSmall = [this](const TIEImageLayer* Image) {
    const TIEBitmap* b = Image->Bitmap();
    return !b || (b->Width() < fMinBitmapSize && b->Height() < fMinBitmapSize);
  };

  bool first = true;
  for (size_t i = 0; i < fLayers.size(); ++i) {
    TIELayer* layer = fLayers[i].get();
    auto* image = dynamic_cast<TIEImageLayer*>(layer);
    TIEBitmap* bitmap = image ? image->Bitmap() : nullptr;
    if (!layer->Visible() || static_cast<int32_t>(i) == fTextEditingLayer) continue;
    if (image && tooSmall(image)) continue;

    bool transparent = true;
    if (bitmap && bitmap->AlphaLocation() != iaRGBA) {
      const TIEBitmap* alpha = bitmap->AlphaChannelOpt();
      transparent = alpha != nullptr && !alpha->Full();
    }

    // A background that repeats down the rows goes under the first layer as its blend draws each
    // row; the rest of it is painted after the layer.
    TIEBackgroundRows under;
    const bool fuse = drawBackground && first && i == 0 && image &&
                      FusedBackgroundRows(ABitmap, layer, transparent, under);
    if (drawBackground && first && !fuse)
      PaintBackgroundPass(ABitmap, UpdRect, layer, false, fBackgroundOuter, transparent);
    if (!alive) return;

    // While the view settles after a scroll or zoom, and at 1:1, no filter: speed, or no need.
    const TResampleFilter active = ActiveZoomFilter();
    TResampleFilter filter = active;
    const bool plain = fViewStable > 0 || (fXAxis.Zoom() == 100 && fYAxis.Zoom() == 100);
    if (plain) filter = rfNone;
    if (image && image->ResampleFilter() != rfNone && !plain) filter = image->ResampleFilter();

    // Under a set BackgroundOuter the style shows only where the image is. The pass gets the
    // layer's real transparency: an image covering the buffer with transparent pixels still needs
    // the style under it.
    if (i == 0 && fBackgroundOuter != clNone && transparent)
      PaintBackgroundPass(ABitmap, UpdRect, layer, true, clNone, transparent);
    if (!alive) return;

    // OnDrawBackground may have changed the layout (a zoom, a fit, a new image): the layer is
    // drawn with the rectangles and tables that hold now, which that change may have rebuilt.
    if (fOnDrawBackground) {
      if (i >= fLayers.size() || fLayers[i].get() != layer) break;
      if (image && tooSmall(image)) continue;
      RefreshLayersRect();
      UpdateRenderCoords();
    }
    int32_t *xlut = nullptr, *ylut = nullptr;
    if (i == 0) {
      xlut = table(fXAxis.Table.Scr2BmpTable(), fXAxis.Table.Scr2BmpStored(), fXAxis.Off, fXAxis.R,
                   ABitmap->Width());
      ylut = table(fYAxis.Table.Scr2BmpTable(), fYAxis.Table.Scr2BmpStored(), fYAxis.Off, fYAxis.R,
                   ABitmap->Height());
      if (!xlut || !ylut) xlut = ylut = nullptr;
    }

    // A filtered zoom of the view's image draws from the layer's zoom cache, which keeps the
    // resampled image while the zoom and the image stay the same.
    const bool solid = fBackgroundStyle == iebsSolid && first;
    const TIEBitmap* shown = image ? image->Bitmap() : nullptr;
    // So does a view with no filter at another zoom than 100 %, settling or not: the cache then
    // holds the nearest pixels the view's tables pick, the very pixels of drawing through them.
    // (A filtered view that draws plainly while it settles does not: it would build twice.)
    // Only where the plain path reads the view's own tables (not for a destination wider or
    // taller than they reach, whose tables the renderer builds).
    const bool nearestKept = active == rfNone && image && image->ResampleFilter() == rfNone &&
                             !(fXAxis.Zoom() == 100 && fYAxis.Zoom() == 100) && xlut && ylut;
    const bool zoomed = i == 0 && shown && (filter != rfNone || nearestKept) &&
                        layer->PosX() == 0 && layer->PosY() == 0 && layer->Rotate() == 0 &&
                        shown->Width() == fLayersRect.width &&
                        shown->Height() == fLayersRect.height;
    TIENearestSource nearestSource{&fXAxis.Table, &fYAxis.Table, xlut,      ylut,
                                   fXAxis.Sc,     fYAxis.Sc,     fXAxis.Sw, fYAxis.Sw};
    auto paintLayer = [&] {
      if (!zoomed ||
          !image->PaintZoomed(ABitmap, updRect, fXAxis.Off, fYAxis.Off, fXAxis.R, fYAxis.R,
                              fXAxis.Zoomed, fYAxis.Zoomed, std::max(0, fXAxis.Snap(fXAxis.View)),
                              std::max(0, fYAxis.Snap(fYAxis.View)), fEnableAlphaChannel, solid,
                              filter, &nearestSource))
        layer->PaintTo(ABitmap, static_cast<int32_t>(i), xlut, ylut, updRect, fXAxis.Off,
                       fYAxis.Off, fXAxis.R, fYAxis.R, fXAxis.Sc, fYAxis.Sc, fXAxis.Sw, fYAxis.Sw,
                       fEnableAlphaChannel, solid, filter);
    };
    if (fuse) {
      {
        TIEBackgroundScope scope(&under);
        paintLayer();
      }
      if (!under.FilledOnce()) {
        // The layer was not drawn by exactly one blend that laid the background: paint it first
        // and the layer again.
        PaintBackgroundPass(ABitmap, UpdRect, layer, false, fBackgroundOuter, transparent);
        paintLayer();
      } else {
        PaintBackgroundAround(ABitmap, UpdRect, layer, transparent, under.Filled);
        ++fFusedBackgrounds;
      }
    } else {
      paintLayer();
    }
    LayerPainted(ABitmap, static_cast<int32_t>(i));
    if (fOnDrawLayer) fOnDrawLayer(this, ABitmap, static_cast<int32_t>(i));
    if (!alive) return;
    first = false;
  }

  ApplySoftCrop(ABitmap, UpdRect);

  if (drawBackground && first)
    PaintBackgroundPass(ABitmap, UpdRect, nullptr, false, fBackgroundOuter, false);
}

void TIEImageView::PaintBackgroundPass(TIEBitmap* ABitmap, const TRect* UpdRect, TIELayer* Layer,
                                       bool ImageRectOnly, TColor Colour, bool Transparent) {
  const int32_t bw = ABitmap->Width(), bh = ABitmap->Height();
  if (Layer) {
    // An opaque layer over the whole buffer hides whatever would be painted under it.
    const TIELayer* layer0 = fLayers.front().get();
    const bool covers = Layer->PosX() == 0 && Layer->PosY() == 0 && Layer->Rotate() == 0 &&
                        fXAxis.Off <= 0 && fYAxis.Off <= 0 && bw <= fXAxis.R && bh <= fYAxis.R &&
                        !(Transparent && fEnableAlphaChannel) && Layer->Transparency() >= 255 &&
                        Layer->Opacity() >= 1 && layer0->Width() == fLayersRect.width &&
                        layer0->Height() == fLayersRect.height;
    if (covers) return;
  }
  TBitmap* bitmap = ABitmap->VclBitmap();
  if (!bitmap) return;
  TCanvas* canvas = bitmap->Canvas();
  const TIEAlive alive = Alive();
  struct TClipGuard {
    TCanvas* Canvas;
    const TIEAlive& Alive;
    ~TClipGuard() {
      if (Alive) Canvas->SelectClipRgn(nullptr);
    }
  } guard{canvas, alive};
  canvas->SelectClipRgn(nullptr);
  if (UpdRect)
    canvas->IntersectClipRect(UpdRect->Left, UpdRect->Top,
                              SaturateInt32(int64_t{UpdRect->Right} + 1),
                              SaturateInt32(int64_t{UpdRect->Bottom} + 1));

  bool handled = false;
  if (fOnDrawBackground) fOnDrawBackground(this, canvas, Rect(0, 0, bw, bh), handled);
  if (!alive || handled) return;

  const TColor background = IEThemedColor(this, ietcPanel, fBackground);
  TIEBitmap* live =
      fBackgroundStyle == iebsBlurredImage && Colour == clNone ? LiveBackgroundBitmap() : nullptr;
  const int32_t imageRight = SaturateInt32(int64_t{fXAxis.Off} + fXAxis.R),
                imageBottom = SaturateInt32(int64_t{fYAxis.Off} + fYAxis.R);
  const bool style = Colour == clNone;
  IEPaintBackground(canvas, bitmap, style ? fBackgroundStyle : iebsSolid,
                    style ? background : Colour, fBackgroundColor2, ImageRectOnly ? fXAxis.Off : 0,
                    ImageRectOnly ? fYAxis.Off : 0, ImageRectOnly ? fXAxis.R : bw,
                    ImageRectOnly ? fYAxis.R : bh, fXAxis.Off, fYAxis.Off, imageRight, imageBottom,
                    fChessboardSize, fChessboardBrushStyle,
                    IEThemedColor(this, ietcGradientBase, fGradientEndColor), fGradientDir,
                    fWallpaper.get(), fWallpaperStyle, live, this, false);
}

bool TIEImageView::FusedBackgroundRows(TIEBitmap* ABitmap, TIELayer* Layer, bool Transparent,
                                       TIEBackgroundRows& Rows) {
  // Only the styles whose rows repeat from row 0, with nothing else drawn under the layer.
  constexpr int32_t kMaxPeriod = 256;
  int32_t period = 0;
  if (fBackgroundStyle == iebsSolid)
    period = 1;
  else if (fBackgroundStyle == iebsChessboard && fChessboardBrushStyle == bsSolid)
    // Two squares, counted in 64 bits: a square of 2^30 or more has no 32-bit period.
    period =
        fChessboardSize < 1
            ? 1
            : static_cast<int32_t>(std::min<int64_t>(2 * int64_t{fChessboardSize}, kMaxPeriod + 1));
  if (period < 1 || period > kMaxPeriod || fOnDrawBackground || fBackgroundOuter != clNone)
    return false;
  // The layer must blend: a copy would not lay the background down.
  const bool blends =
      (Transparent && fEnableAlphaChannel) || Layer->Transparency() < 255 || Layer->Opacity() < 1;
  if (!blends || !ABitmap->VclBitmap()) return false;
  const int32_t bw = ABitmap->Width();
  if (!fBackgroundPeriod) fBackgroundPeriod = std::make_unique<TBitmap>();
  TBitmap* p = fBackgroundPeriod.get();
  if (p->PixelFormat() != pf24bit) p->SetPixelFormat(pf24bit);
  if (p->Width() != bw || p->Height() != period) p->SetSize(bw, period);
  if (p->Width() != bw || p->Height() != period) return false;
  // Painted by the same call as the whole buffer, over rows 0..period-1 of the same width.
  IEPaintBackground(p->Canvas(), p, fBackgroundStyle, IEThemedColor(this, ietcPanel, fBackground),
                    fBackgroundColor2, 0, 0, bw, period, fXAxis.Off, fYAxis.Off,
                    SaturateInt32(int64_t{fXAxis.Off} + fXAxis.R),
                    SaturateInt32(int64_t{fYAxis.Off} + fYAxis.R), fChessboardSize,
                    fChessboardBrushStyle, IEThemedColor(this, ietcGradientBase, fGradientEndColor),
                    fGradientDir, fWallpaper.get(), fWallpaperStyle, nullptr, this, false);
  Rows.Dest = ABitmap;
  Rows.Width = bw;
  Rows.Rows.resize(static_cast<size_t>(period));
  for (int32_t y = 0; y < period; ++y) Rows.Rows[static_cast<size_t>(y)] = p->ScanLine(y);
  return true;
}

void TIEImageView::PaintBackgroundAround(TIEBitmap* ABitmap, const TRect* UpdRect, TIELayer* Layer,
                                         bool Transparent, const TIERect& Filled) {
  // Inclusive edges, as the background pass takes its update rectangle.
  int64_t l = 0, t = 0, r = int64_t{ABitmap->Width()} - 1, b = int64_t{ABitmap->Height()} - 1;
  if (UpdRect) {
    l = std::max<int64_t>(l, UpdRect->Left);
    t = std::max<int64_t>(t, UpdRect->Top);
    r = std::min<int64_t>(r, UpdRect->Right);
    b = std::min<int64_t>(b, UpdRect->Bottom);
  }
  if (l > r || t > b) return;
  auto strip = [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    x1 = std::max(x1, l);
    y1 = std::max(y1, t);
    x2 = std::min(x2, r);
    y2 = std::min(y2, b);
    if (x1 > x2 || y1 > y2) return;
    const TRect s = TRect::Saturated(x1, y1, x2, y2);
    PaintBackgroundPass(ABitmap, &s, Layer, false, fBackgroundOuter, Transparent);
  };
  strip(l, t, r, int64_t{Filled.Top} - 1);
  strip(l, int64_t{Filled.Bottom} + 1, r, b);
  strip(l, Filled.Top, int64_t{Filled.Left} - 1, Filled.Bottom);
  strip(int64_t{Filled.Right} + 1, Filled.Top, r, Filled.Bottom);
}

TIEBitmap* TIEImageView::LiveBackgroundBitmap() {
  if (!fLiveBackground) fLiveBackground = std::make_unique<TIELiveBackground>();
  const int32_t w = Width(), h = Height();
  const TIEBitmap* built = fLiveBackground->Bitmap();
  if (fNeedUpdateLiveBackground || built->Width() != w || built->Height() != h)
    fLiveBackground->Invalidate();
  fNeedUpdateLiveBackground = false;
  return fLiveBackground->Update(IsIEBitmapValid() ? fIEBitmap : nullptr, w, h,
                                 IEThemedColor(this, ietcPanel, fBackground));
}

void TIEImageView::DrawBackgroundToCanvas(TCanvas* ACanvas, int32_t iWidth, int32_t iHeight) {
  if (iWidth == -1 && iHeight == -1) {
    iWidth = Width();
    iHeight = Height();
  }
  TIEBitmap* live = fBackgroundStyle == iebsBlurredImage ? LiveBackgroundBitmap() : nullptr;
  IEDrawBackgroundToCanvas(ACanvas, iWidth, iHeight, fBackgroundStyle,
                           IEThemedColor(this, ietcPanel, fBackground), fBackgroundColor2,
                           fChessboardSize, fChessboardBrushStyle,
                           IEThemedColor(this, ietcGradientBase, fGradientEndColor), fGradientDir,
                           fWallpaper.get(), fWallpaperStyle, live, this, ShowsBlankDesignView());
}

void TIEImageView::ApplySoftCrop(TIEBitmap* ABitmap, const TRect* UpdRect) {
  if (fSoftCrop != iesfGrid && fSoftCrop != iesfAdd) return;
  // Only the update rectangle is recomposed: dimming beyond it would dim twice.
  int64_t x1 = 0, y1 = 0, x2 = int64_t{ABitmap->Width()} - 1, y2 = int64_t{ABitmap->Height()} - 1;
  if (UpdRect) {
    x1 = std::max<int64_t>(x1, UpdRect->Left);
    y1 = std::max<int64_t>(y1, UpdRect->Top);
    x2 = std::min<int64_t>(x2, UpdRect->Right);
    y2 = std::min<int64_t>(y2, UpdRect->Bottom);
  }
  if (x1 > x2 || y1 > y2) return;
  const int64_t boxLeft = fXAxis.Off, boxTop = fYAxis.Off;
  const int64_t boxRight = boxLeft + fXAxis.R, boxBottom = boxTop + fYAxis.R;  // excluded
  // Any value past 255 either way saturates every channel: clamped so that the sums cannot
  // overflow.
  const int32_t add = std::clamp(fSoftCropValue, -255, 255);
  for (int64_t y = y1; y <= y2; ++y) {
    uint8_t* row = ABitmap->GetScanline(static_cast<int32_t>(y));
    if (!row) continue;
    const bool rowInBox = y >= boxTop && y < boxBottom;
    for (int64_t x = x1; x <= x2; ++x) {
      if (rowInBox && x >= boxLeft && x < boxRight) {
        x = boxRight - 1;
        continue;
      }
      uint8_t* p = row + x * 3;
      if (fSoftCrop == iesfGrid) {
        if ((x & 1) == (y & 1)) p[0] = p[1] = p[2] = 128;
      } else {
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::clamp(p[c] + add, 0, 255));
      }
    }
  }
  ABitmap->Changed();
}

void TIEImageView::PaintVersionCaption(TCanvas* ACanvas) {
  if (!ACanvas) return;
  const TIEVersion* v = GetGlobalSettings()->LibraryVersion();
  const std::string text = std::string(" ") + kProductName + " v" + v->VersionStr() + " - " +
                           std::to_string(v->Day()) + "/" + std::to_string(v->Month()) + "/" +
                           std::to_string(v->Year()) + " ";
  const double height = fDrawFontSize + 2;
  const TSize size = TIEVectorCanvas::TextExtent(text, "Arial", height, true);
  const int32_t x = ClientWidth() - size.cx - 8, y = ClientHeight() - size.cy - 8;
  const int32_t alpha = std::min(IERound(fDrawFontOpacity * 1.25 * 255), 255);
  TIEVectorCanvas vc(ACanvas, Rect(x, y, x + size.cx, y + size.cy));
  vc.Text(x, y, text, "Arial", height, true, fDrawFontColor, alpha);
}

void TIEImageView::PaintDebugInfo(TCanvas* ACanvas) {
  if (!ACanvas) return;
  const std::string info = GetDebugInfo();
  const double height = fDrawFontSize;
  const int32_t alpha = std::min(IERound(fDrawFontOpacity * 255), 255);
  int32_t y = 8;
  for (size_t start = 0; start <= info.size();) {
    const size_t end = std::min(info.find('\n', start), info.size());
    const std::string line = info.substr(start, end - start);
    const TSize size = TIEVectorCanvas::TextExtent(line, "Arial", height, false);
    TIEVectorCanvas vc(ACanvas, Rect(8, y, 8 + size.cx, y + size.cy));
    vc.Text(8, y, line, "Arial", height, false, fDrawFontColor, alpha);
    y += size.cy;
    start = end + 1;
  }
}

}  // namespace vellum
