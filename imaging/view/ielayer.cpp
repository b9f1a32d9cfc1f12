/*
 * Draws the layers of a view into its back buffer. A plain layer draws nothing; an image layer
 * renders its bitmap either directly with PaintTo or through a zoom cache with PaintZoomed. Both
 * paths end in PaintBorder, which also records the screen rectangle, so the outline lies over the
 * image. When PaintZoomed returns false, neither the border nor that rectangle has been touched,
 * and PaintTo can take over.
 */
#include "imaging/view/ielayer.h"

#include <algorithm>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/ierender.h"
#include "imaging/view/ieimageview.h"
#include "imaging/view/ieview.h"
#include "imaging/view/iezoomcache.h"

namespace vellum {

void TIELayer::PaintTo(TIEBitmap*, int32_t, int32_t*, int32_t*, const TIERect*, int32_t, int32_t,
                       int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, bool, bool,
                       TResampleFilter) {}

TIEImageLayer::TIEImageLayer(TIEView* Owner, std::unique_ptr<TIEBitmap> Bitmap)
    : TIELayer(Owner), fBitmap(std::move(Bitmap)) {}

// Defined here because the header only forward-declares the bitmap and zoom cache types, and
// unique_ptr needs them complete to delete them.
TIEImageLayer::~TIEImageLayer() = default;

int32_t TIEImageLayer::Width() const { return fBitmap ? fBitmap->Width() : 0; }
int32_t TIEImageLayer::Height() const { return fBitmap ? fBitmap->Height() : 0; }

void TIEImageLayer::PaintTo(TIEBitmap* DBitmap, int32_t LayerIndex, int32_t* XLUT, int32_t* YLUT,
                            const TIERect* UpdRect, int32_t PosX, int32_t PosY, int32_t Width,
                            int32_t Height, int32_t SrcX, int32_t SrcY, int32_t SrcW, int32_t SrcH,
                            bool EnableAlpha, bool SolidBackground, TResampleFilter Filter) {
  (void)LayerIndex;
  if (!fBitmap || !DBitmap) return;
  fBitmap->RenderToTIEBitmap(DBitmap, XLUT, YLUT, UpdRect, PosX, PosY, Width, Height, SrcX, SrcY,
                             SrcW, SrcH, EnableAlpha, SolidBackground, Transparency(), Filter, true,
                             ielNormal, Opacity());
  PaintBorder(DBitmap, UpdRect, PosX, PosY, Width, Height);
}

bool TIEImageLayer::PaintZoomed(TIEBitmap* DBitmap, const TIERect* UpdRect, int32_t PosX,
                                int32_t PosY, int32_t Width, int32_t Height, int32_t ZoomedWidth,
                                int32_t ZoomedHeight, int32_t ZoomedX, int32_t ZoomedY,
                                bool EnableAlpha, bool SolidBackground, TResampleFilter Filter,
                                const TIENearestSource* Nearest) {
  if (!fBitmap || !DBitmap) return false;
  if (!fZoomCache) fZoomCache = std::make_unique<TIEZoomCache>();
  auto* view = dynamic_cast<TIEImageView*>(Owner());
  // Megabytes become bytes in 64 bits: 2048 << 20 is 2147483648, one more than int32_t holds.
  // Under an owner that is not a TIEImageView, no budget is set.
  if (view) fZoomCache->SetBudget(int64_t{view->ZoomCacheMegabytes()} << 20);
  if (!fZoomCache->Paint(fBitmap.get(), DBitmap, UpdRect, PosX, PosY, Width, Height, ZoomedWidth,
                         ZoomedHeight, ZoomedX, ZoomedY, EnableAlpha, SolidBackground,
                         Transparency(), Opacity(), Filter, Nearest))
    return false;
  if (view && fZoomCache->HasIdleWork()) view->ScheduleZoomFill();
  PaintBorder(DBitmap, UpdRect, PosX, PosY, Width, Height);
  return true;
}

void TIEImageLayer::PaintBorder(TIEBitmap* DBitmap, const TIERect* UpdRect, int32_t PosX,
                                int32_t PosY, int32_t Width, int32_t Height) {
  // Set before the early return below, so ScreenRect follows the layer even when it has no border.
  // The 64-bit sums keep a far-off right or bottom edge from wrapping.
  fScreenRect = TRect::Saturated(PosX, PosY, int64_t{PosX} + Width, int64_t{PosY} + Height);

  const double zoom = Owner() ? Owner()->GetZoom() / 100.0 : 1.0;
  // A width of 2 at zoom 150 gives 3 pixels; a width of 1 at zoom 25 gives 0.25, which rounds to
  // no border.
  const int32_t bw = IERound(fBorderWidth * zoom);
  if (bw < 1 || fBorderColor == clNone || Width <= 0 || Height <= 0) return;
  // The outline lies inside the layer's box, on the four sides, within the update rectangle.
  const int32_t l = PosX, t = PosY, r = fScreenRect.Right - 1, b = fScreenRect.Bottom - 1;
  const double colour = static_cast<double>(ColorToRGB(fBorderColor));
  // Corners are inclusive, as in UpdRect, so a strip one pixel thick has x1 == x2 or y1 == y2, and
  // one wholly outside UpdRect ends up reversed and is skipped.
  auto strip = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (UpdRect) {
      x1 = std::max(x1, UpdRect->Left);
      y1 = std::max(y1, UpdRect->Top);
      x2 = std::min(x2, UpdRect->Right);
      y2 = std::min(y2, UpdRect->Bottom);
    }
    if (x1 <= x2 && y1 <= y2) DBitmap->FillRect(x1, y1, x2, y2, colour);
  };
  // The min and max calls keep a border thicker than the box inside it: with t = 10, b = 11 and bw
  // = 3, the top and bottom strips both cover rows 10 to 11.
  strip(l, t, r, std::min(b, t + bw - 1));
  strip(l, std::max(t, b - bw + 1), r, b);
  strip(l, t, std::min(r, l + bw - 1), b);
  strip(std::max(l, r - bw + 1), t, r, b);
}

}  // namespace vellum
