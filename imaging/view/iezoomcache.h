// What a filtered zoom shows of an image, kept between paints. The image resampled to its zoomed
// size is computed for a window of that size around what a paint needs (all of it when it is not
// much larger than the destination), and kept while the image, its alpha channel, the zoomed size
// and the filter stay the same: scrolls, re-exposes and recompositions at an unchanged zoom draw
// from the window, and only a paint that leaves it resamples again. The pixels are those of the
// whole image resampled to the zoomed size, whatever part is painted, the window's place or the
// thread count; so they do not depend on the scroll position either. With no filter the window
// holds the nearest pixels of the view's coordinate tables instead, kept from the second paint at
// a zoom on.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/bitmap/ieresample.h"

namespace vellum {

class TIEBitmap;
class TIECoordAxis;
struct TIERect;

// What the view's nearest-pixel path draws the image with: its coordinate tables (which map each
// zoomed column and row of the whole image to an image one), the source rectangle it hands the
// renderer, and the table windows it passes (indexed from the first destination column and row
// drawn). The zoom cache keeps the pixels those tables pick and draws exactly the span that path
// draws.
struct TIENearestSource {
  const TIECoordAxis* X = nullptr;
  const TIECoordAxis* Y = nullptr;
  const int32_t* XLUT = nullptr;
  const int32_t* YLUT = nullptr;
  int32_t SrcX = 0, SrcY = 0, SrcW = 0, SrcH = 0;
};

class TIEZoomCache {
 public:
  TIEZoomCache();
  ~TIEZoomCache();

  // Draws Image, resampled with Filter to ZoomedWidth x ZoomedHeight, into Dest: the zoomed
  // image's column ZoomedX and row ZoomedY land at (PosX, PosY), and no pixel outside
  // (PosX, PosY, Width, Height), UpdRect (right and bottom included) or Dest is touched. Blending
  // follows the renderer (EnableAlpha, SolidBackground, Transparency, Opacity). False, with
  // nothing drawn, for images it does not serve (virtual, file storage, ie1g, ie8p, an
  // adjustments mask, an alpha channel of another size); the caller renders those itself.
  //
  // With Filter rfNone the window holds the nearest pixels the tables of Nearest pick, so a paint
  // from it gives exactly the pixels of drawing the image through those tables, over the same
  // span; it serves 24-bit images only, and leaves to the caller a paint that would copy 1:1.
  bool Paint(TIEBitmap* Image, TIEBitmap* Dest, const TIERect* UpdRect, int32_t PosX, int32_t PosY,
             int32_t Width, int32_t Height, int32_t ZoomedWidth, int32_t ZoomedHeight,
             int32_t ZoomedX, int32_t ZoomedY, bool EnableAlpha, bool SolidBackground,
             int32_t Transparency, double Opacity, TResampleFilter Filter,
             const TIENearestSource* Nearest = nullptr);

  // Whether Paint draws Image (it answers false for the others); with Nearest, for rfNone.
  static bool Serves(TIEBitmap* Image, bool Nearest = false);

  // Forgets the window.
  void Clear();
  // Forgets the window and that a zoom was painted: the next paint with no filter draws through
  // the tables again. For when the image may have been written without Changed.
  void Forget();
  // How many windows were resampled so far.
  int64_t Builds() const { return fBuilds; }

 private:
  struct TKey {
    const TIEBitmap* image = nullptr;
    uint64_t imageStamp = 0;
    const TIEBitmap* alpha = nullptr;
    uint64_t alphaStamp = 0;
    bool alphaFull = false;
    int32_t width = 0, height = 0, zoomedWidth = 0, zoomedHeight = 0;
    uint8_t format = 0, alphaLocation = 0;
    TResampleFilter filter = rfNone;
    double factorX = 0, factorY = 0;  // image pixels per zoomed pixel of the nearest tables
    bool operator==(const TKey&) const = default;
  };
  TKey fKey;
  // The nearest pixels are kept from the second paint at a zoom on: a paint at each new zoom (a
  // wheel turning) draws through the tables, as fast as it can, and only the scrolls and repaints
  // that follow at that zoom build and use the window.
  TKey fNearestAsked;
  std::unique_ptr<TIEBitmap> fWindow;  // null: nothing kept
  int32_t fWindowX = 0, fWindowY = 0;  // the window's place in the zoomed image
  int64_t fBuilds = 0;
};

}  // namespace vellum
