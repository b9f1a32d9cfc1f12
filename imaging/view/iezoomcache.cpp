#include "imaging/view/iezoomcache.h"

#include <algorithm>
#include <vector>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/iemask.h"
#include "imaging/bitmap/ieparallel.h"
#include "imaging/bitmap/ierender.h"
#include "imaging/bitmap/iezoomresample.h"
#include "imaging/bitmap/kernels/ierender_kernels.h"
#include "imaging/view/iecoordtable.h"

namespace vellum {

TIEZoomCache::TIEZoomCache() = default;
TIEZoomCache::~TIEZoomCache() = default;

void TIEZoomCache::Clear() {
  fWindow.reset();
  fKey = TKey{};
}

namespace {

// Columns x1..x2 and rows y1..y2 of the zoomed image, as the view's tables pick them, into
// Window (24-bit, with an alpha channel when Image has one): rows in bands on the worker threads.
bool GatherNearest(TIEBitmap* Image, TIEBitmap* Window, const TIECoordAxis& X,
                   const TIECoordAxis& Y, int64_t x1, int64_t y1) {
  const int32_t ww = Window->Width(), wh = Window->Height();
  std::vector<int32_t> xi(static_cast<size_t>(ww));
  for (int32_t i = 0; i < ww; ++i) xi[static_cast<size_t>(i)] = X.Scr2Bmp(x1 + i);
  TIEBitmap* alpha = Image->AlphaChannelOpt();
  TIEBitmap* windowAlpha = alpha ? Window->AlphaChannel() : nullptr;
  if (alpha && !windowAlpha) return false;
  const TIERenderKernelSet& K = IECurrentRenderKernels();
  const int64_t rowBytes = 3 * int64_t{Image->Width()}, alphaBytes = Image->Width();
  TIEGatherPlan plan, plan8;
  if (K.GatherPlanned24) IEPlanGather24(plan, xi.data(), ww, rowBytes);
  if (alpha && K.GatherPlanned8) IEPlanGather(plan8, xi.data(), ww, alphaBytes, 1);
  const auto safe = static_cast<int32_t>((rowBytes - 4) / 3);
  const auto safe8 = static_cast<int32_t>(alphaBytes - 4);
  int32_t threads = IEThreadsFor(int64_t{ww} * wh);
  if (!IERowsShareable(Image) || (alpha && !IERowsShareable(alpha))) threads = 1;
  IEParallelRows(0, wh - 1, threads, [&](int32_t r1, int32_t r2) {
    for (int32_t r = r1; r <= r2; ++r) {
      const int32_t sy = Y.Scr2Bmp(y1 + r);
      const uint8_t* s = Image->GetScanline(sy);
      uint8_t* d = Window->GetScanline(r);
      if (s && d) {
        if (plan.Windows)
          K.GatherPlanned24(d, s, plan.View(), xi.data(), ww, safe);
        else
          K.Gather24(d, s, xi.data(), ww, safe);
      }
      if (!alpha) continue;
      const uint8_t* a = alpha->GetScanline(sy);
      uint8_t* da = windowAlpha->GetScanline(r);
      if (!a || !da) continue;
      if (plan8.Windows)
        K.GatherPlanned8(da, a, plan8.View(), xi.data(), ww, safe8);
      else
        K.Gather8(da, a, xi.data(), ww, safe8);
    }
  });
  if (windowAlpha) windowAlpha->fFull = alpha->Full();
  return true;
}

}  // namespace

void TIEZoomCache::Forget() {
  Clear();
  fNearestAsked = TKey{};
}

bool TIEZoomCache::Serves(TIEBitmap* Image, bool Nearest) {
  if (!Image || Image->fIsVirtual || Image->IsEmpty() || Image->Location() == ieFile) return false;
  const TIEPixelFormat format = Image->PixelFormat();
  if (Nearest && (format != ie24RGB || Image->AlphaLocation() == iaRGBA)) return false;
  if (format == ie1g || format == ie8p || format == ieNull) return false;
  if (Image->fAdjustmentsMask && !Image->fAdjustmentsMask->IsEmpty()) return false;
  const TIEBitmap* alpha = Image->AlphaChannelOpt();
  return !alpha || (alpha->Width() == Image->Width() && alpha->Height() == Image->Height() &&
                    alpha->PixelFormat() == ie8g && alpha->Location() != ieFile);
}

bool TIEZoomCache::Paint(TIEBitmap* Image, TIEBitmap* Dest, const TIERect* UpdRect, int32_t PosX,
                         int32_t PosY, int32_t Width, int32_t Height, int32_t ZoomedWidth,
                         int32_t ZoomedHeight, int32_t ZoomedX, int32_t ZoomedY, bool EnableAlpha,
                         bool SolidBackground, int32_t Transparency, double Opacity,
                         TResampleFilter Filter, const TIENearestSource* Nearest) {
  const bool nearest = Filter == rfNone;
  if (nearest && (!Nearest || !Nearest->X || !Nearest->Y || !Nearest->X->Built() ||
                  !Nearest->Y->Built() || !Nearest->XLUT || !Nearest->YLUT))
    return false;
  // The resampler weighs every zoomed column and row, not only those drawn: past this size that
  // costs more memory than the plain path, which the caller takes instead.
  constexpr int32_t kMaxZoomedSide = 1 << 16;
  if (!Dest || Dest->PixelFormat() != ie24RGB || !Serves(Image, nearest) || ZoomedWidth <= 0 ||
      ZoomedHeight <= 0 || ZoomedX < 0 || ZoomedY < 0 || ZoomedWidth > kMaxZoomedSide ||
      ZoomedHeight > kMaxZoomedSide)
    return false;
  const TIEPixelFormat format = Image->PixelFormat();
  TIEBitmap* alpha = Image->AlphaChannelOpt();
  const bool rgba = Image->AlphaLocation() == iaRGBA && format == ie32RGB;
  const TResampleFilter filter = rgba ? rfWICFant : Filter;

  // The destination pixels drawn, and the zoomed pixels they show.
  int64_t x1 = std::max(PosX, 0), y1 = std::max(PosY, 0);
  int64_t x2 = std::min<int64_t>(
      {int64_t{PosX} + Width - 1, Dest->Width() - 1, int64_t{PosX} + ZoomedWidth - ZoomedX - 1});
  int64_t y2 = std::min<int64_t>(
      {int64_t{PosY} + Height - 1, Dest->Height() - 1, int64_t{PosY} + ZoomedHeight - ZoomedY - 1});
  if (UpdRect) {
    x1 = std::max<int64_t>(x1, UpdRect->Left);
    y1 = std::max<int64_t>(y1, UpdRect->Top);
    x2 = std::min<int64_t>(x2, UpdRect->Right);
    y2 = std::min<int64_t>(y2, UpdRect->Bottom);
  }
  if (nearest) {
    // Exactly the span the plain path draws through the same tables, which may differ from the
    // above by the columns and rows its clipping drops at the edges.
    TIERenderClip clip;
    TIENearestSpan span;
    if (!IEClipRender(Dest->Width(), Dest->Height(), Image->Width(), Image->Height(), PosX, PosY,
                      Width, Height, Nearest->SrcX, Nearest->SrcY, Nearest->SrcW, Nearest->SrcH,
                      clip) ||
        !IENearestSpan(clip, Dest->Width(), Dest->Height(), Image->Width(), Image->Height(),
                       UpdRect, Nearest->XLUT, Nearest->YLUT, false, span))
      return true;
    // A 1:1 span may be copied straight, not through the tables; and the window holds only the
    // zoomed image, while the tables may reach past it.
    if (clip.OneToOne() || clip.xd != std::max(PosX, 0) || clip.yd != std::max(PosY, 0) ||
        ZoomedX + (span.x2 - PosX) >= ZoomedWidth || ZoomedY + (span.y2 - PosY) >= ZoomedHeight)
      return false;
    x1 = span.x1;
    x2 = span.x2;
    y1 = span.y1;
    y2 = span.y2;
  }
  if (x2 < x1 || y2 < y1) return true;
  const int64_t zx1 = ZoomedX + (x1 - PosX), zx2 = ZoomedX + (x2 - PosX);
  const int64_t zy1 = ZoomedY + (y1 - PosY), zy2 = ZoomedY + (y2 - PosY);

  TKey key;
  key.image = Image;
  key.imageStamp = Image->ChangeStamp();
  key.alpha = alpha;
  key.alphaStamp = alpha ? alpha->ChangeStamp() : 0;
  key.alphaFull = alpha && alpha->Full();
  key.width = Image->Width();
  key.height = Image->Height();
  key.zoomedWidth = ZoomedWidth;
  key.zoomedHeight = ZoomedHeight;
  key.format = format;
  key.alphaLocation = Image->AlphaLocation();
  key.filter = filter;
  if (nearest) {
    // Tables of two zooms that round to one zoomed size pick different pixels.
    key.factorX = Nearest->X->Z100D();
    key.factorY = Nearest->Y->Z100D();
  }
  if (!(key == fKey)) Clear();
  if (nearest && !fWindow && !(key == fNearestAsked)) {
    fNearestAsked = key;
    return false;
  }
  const bool covers = fWindow && zx1 >= fWindowX && zy1 >= fWindowY &&
                      zx2 < int64_t{fWindowX} + fWindow->Width() &&
                      zy2 < int64_t{fWindowY} + fWindow->Height();
  if (!covers) {
    // The whole zoomed image when it is not much larger than the destination; otherwise the part
    // needed with half as much again on every side, for the scrolls that follow.
    const int64_t budget = std::max<int64_t>(int64_t{4} * Dest->Width() * Dest->Height(), 1 << 18);
    int64_t wx1 = 0, wy1 = 0, wx2 = ZoomedWidth - 1, wy2 = ZoomedHeight - 1;
    if (int64_t{ZoomedWidth} * ZoomedHeight > budget) {
      const int64_t mx = (zx2 - zx1 + 1) / 2, my = (zy2 - zy1 + 1) / 2;
      wx1 = std::max<int64_t>(0, zx1 - mx);
      wx2 = std::min<int64_t>(ZoomedWidth - 1, zx2 + mx);
      wy1 = std::max<int64_t>(0, zy1 - my);
      wy2 = std::min<int64_t>(ZoomedHeight - 1, zy2 + my);
    }
    const auto ww = static_cast<int32_t>(wx2 - wx1 + 1), wh = static_cast<int32_t>(wy2 - wy1 + 1);
    Clear();
    auto window = std::make_unique<TIEBitmap>();
    window->SetLocation(ieMemory);
    window->SetMinFileSize(int64_t{1} << 62);  // a cache on disk would cost more than it saves
    if (!window->Allocate(ww, wh, format)) return false;
    // A 24-bit image is resampled premultiplied, colour and alpha in one pass (iezoomresample.h);
    // other formats resample the colour and the alpha channel apart.
    const bool premultiplied = !nearest && IEZoomResampleServes(Image, filter);
    if (nearest) {
      if (!GatherNearest(Image, window.get(), *Nearest->X, *Nearest->Y, wx1, wy1)) return false;
    } else if (premultiplied) {
      if (!IEZoomResamplePart(Image, ZoomedWidth, ZoomedHeight, static_cast<int32_t>(wx1),
                              static_cast<int32_t>(wy1), window.get(), filter))
        return false;
    } else if (!IEResampleRectPart(Image, 0, 0, Image->Width(), Image->Height(), ZoomedWidth,
                                   ZoomedHeight, static_cast<int32_t>(wx1),
                                   static_cast<int32_t>(wy1), window.get(), filter)) {
      return false;
    }
    window->fColorProfile = Image->fColorProfile;
    if (alpha && !nearest && !premultiplied) {
      TIEBitmap* a = window->AlphaChannel();
      if (!a || a->Width() != ww || a->Height() != wh ||
          !IEResampleRectPart(alpha, 0, 0, alpha->Width(), alpha->Height(), ZoomedWidth,
                              ZoomedHeight, static_cast<int32_t>(wx1), static_cast<int32_t>(wy1), a,
                              filter))
        return false;
      a->fFull = alpha->Full();
    }
    window->fAlphaLocation = rgba ? iaRGBA : iaAlphaChannel;
    window->AssignDisplaySettings(Image);
    fWindow = std::move(window);
    fWindowX = static_cast<int32_t>(wx1);
    fWindowY = static_cast<int32_t>(wy1);
    fKey = key;
    ++fBuilds;
  }
  const TIERect visible{static_cast<int32_t>(x1), static_cast<int32_t>(y1),
                        static_cast<int32_t>(x2), static_cast<int32_t>(y2)};
  int32_t* xlut = nullptr;
  int32_t* ylut = nullptr;
  const int32_t ww = fWindow->Width(), wh = fWindow->Height();
  fWindow->RenderToTIEBitmap(
      Dest, xlut, ylut, &visible, static_cast<int32_t>(PosX + int64_t{fWindowX} - ZoomedX),
      static_cast<int32_t>(PosY + int64_t{fWindowY} - ZoomedY), ww, wh, 0, 0, ww, wh, EnableAlpha,
      SolidBackground, Transparency, rfNone, true, ielNormal, Opacity);
  return true;
}

}  // namespace vellum
