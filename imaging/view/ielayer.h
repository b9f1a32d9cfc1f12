// The layers of an image view. A view holds at least one: layer 0, an image layer whose bitmap is
// the view's image. Only what the view itself needs of a layer lives here: its place and look, and
// PaintTo, by which the paint pipeline draws it into the back buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/bitmap/color/iecolors.h"
#include "imaging/bitmap/ieresample.h"
#include "platform/tobject.h"
#include "platform/types.h"

namespace vellum {

class TIEBitmap;
class TIEView;
class TIEZoomCache;
struct TIENearestSource;
struct TIERect;

class TIELayer : public TObject {
 public:
  explicit TIELayer(TIEView* Owner) : fOwner(Owner) {}

  TIEView* Owner() const { return fOwner; }
  int32_t PosX() const { return fPosX; }
  void SetPosX(int32_t Value) { fPosX = Value; }
  int32_t PosY() const { return fPosY; }
  void SetPosY(int32_t Value) { fPosY = Value; }
  virtual int32_t Width() const { return 0; }
  virtual int32_t Height() const { return 0; }
  bool VisibleBox() const { return fVisibleBox; }
  void SetVisibleBox(bool Value) { fVisibleBox = Value; }
  bool Locked() const { return fLocked; }
  void SetLocked(bool Value) { fLocked = Value; }
  bool Visible() const { return fVisible; }
  void SetVisible(bool Value) { fVisible = Value; }
  // 0 (invisible) .. 255 (as drawn).
  int32_t Transparency() const { return fTransparency; }
  void SetTransparency(int32_t Value) { fTransparency = Value; }
  // 0 .. 1, multiplied with the transparency.
  double Opacity() const { return fOpacity; }
  void SetOpacity(double Value) { fOpacity = Value; }
  // Degrees; only unrotated layers are drawn by this view.
  double Rotate() const { return fRotate; }
  // Where the layer was drawn last, in client pixels (right and bottom excluded).
  const TRect& ScreenRect() const { return fScreenRect; }
  // Refreshes the layer's caches; an image layer does so only when forced or when its bitmap
  // changed.
  virtual void Update(bool Force) { (void)Force; }
  // The layer's cached mask, dropped when the view asks.
  virtual void FreeMaskCache() {}
  // Draws the layer into DBitmap (ie24RGB): the source rectangle (SrcX, SrcY, SrcW, SrcH) of the
  // layer into (PosX, PosY, Width, Height), through the column and row tables XLUT and YLUT (the
  // source column or row of each destination one from PosX or PosY on; nullptr to compute them),
  // limited to UpdRect (right and bottom included) when given. A plain layer draws nothing.
  virtual void PaintTo(TIEBitmap* DBitmap, int32_t LayerIndex, int32_t* XLUT, int32_t* YLUT,
                       const TIERect* UpdRect, int32_t PosX, int32_t PosY, int32_t Width,
                       int32_t Height, int32_t SrcX, int32_t SrcY, int32_t SrcW, int32_t SrcH,
                       bool EnableAlpha, bool SolidBackground, TResampleFilter Filter);

 protected:
  TRect fScreenRect;

 private:
  TIEView* fOwner;
  int32_t fPosX = 0, fPosY = 0;
  bool fVisibleBox = true;
  bool fLocked = false;
  bool fVisible = true;
  int32_t fTransparency = 255;
  double fOpacity = 1.0;
  double fRotate = 0;
};

// A layer that shows a TIEBitmap and owns it.
class TIEImageLayer : public TIELayer {
 public:
  // Takes Bitmap as the layer's own object (no copy).
  TIEImageLayer(TIEView* Owner, std::unique_ptr<TIEBitmap> Bitmap);
  ~TIEImageLayer() override;

  TIEBitmap* Bitmap() const { return fBitmap.get(); }
  int32_t Width() const override;
  int32_t Height() const override;
  // The outline drawn around the layer: BorderWidth pixels at zoom 100, scaled with the zoom;
  // none below 1 pixel or in clNone.
  int32_t BorderWidth() const { return fBorderWidth; }
  void SetBorderWidth(int32_t Value) { fBorderWidth = Value; }
  TColor BorderColor() const { return fBorderColor; }
  void SetBorderColor(TColor Value) { fBorderColor = Value; }
  // The layer's own resampling when scaled; rfNone leaves it to the view's zoom filter.
  TResampleFilter ResampleFilter() const { return fResampleFilter; }
  void SetResampleFilter(TResampleFilter Value) { fResampleFilter = Value; }

  void PaintTo(TIEBitmap* DBitmap, int32_t LayerIndex, int32_t* XLUT, int32_t* YLUT,
               const TIERect* UpdRect, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height,
               int32_t SrcX, int32_t SrcY, int32_t SrcW, int32_t SrcH, bool EnableAlpha,
               bool SolidBackground, TResampleFilter Filter) override;
  // The zoom through the layer's zoom cache (imaging/view/iezoomcache.h): the layer's image
  // resampled to ZoomedWidth x ZoomedHeight (with rfNone, the pixels the view's tables in Nearest
  // pick), its column ZoomedX and row ZoomedY at (PosX, PosY). False, with nothing drawn, when
  // the cache does not serve the image; the caller then paints with PaintTo.
  bool PaintZoomed(TIEBitmap* DBitmap, const TIERect* UpdRect, int32_t PosX, int32_t PosY,
                   int32_t Width, int32_t Height, int32_t ZoomedWidth, int32_t ZoomedHeight,
                   int32_t ZoomedX, int32_t ZoomedY, bool EnableAlpha, bool SolidBackground,
                   TResampleFilter Filter, const TIENearestSource* Nearest = nullptr);
  // The zoom cache, made on first use (null before).
  TIEZoomCache* ZoomCache() const { return fZoomCache.get(); }

 private:
  void PaintBorder(TIEBitmap* DBitmap, const TIERect* UpdRect, int32_t PosX, int32_t PosY,
                   int32_t Width, int32_t Height);

  std::unique_ptr<TIEBitmap> fBitmap;
  std::unique_ptr<TIEZoomCache> fZoomCache;
  int32_t fBorderWidth = 1;
  TColor fBorderColor = clNone;
  TResampleFilter fResampleFilter = rfNone;
};

}  // namespace vellum
