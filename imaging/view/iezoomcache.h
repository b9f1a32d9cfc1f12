// What a filtered zoom shows of an image, kept between paints. The image resampled to its zoomed
// size is computed for a window of that size around what a paint needs (all of it when it is not
// much larger than the destination), and kept while the image, its alpha channel, the zoomed size
// and the filter stay the same: scrolls, re-exposes and recompositions at an unchanged zoom draw
// from the window, and only a paint that leaves it resamples again. The pixels are those of the
// whole image resampled to the zoomed size, whatever part is painted, the window's place or the
// thread count; so they do not depend on the scroll position either.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/bitmap/ieresample.h"

namespace vellum {

class TIEBitmap;
struct TIERect;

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
  bool Paint(TIEBitmap* Image, TIEBitmap* Dest, const TIERect* UpdRect, int32_t PosX, int32_t PosY,
             int32_t Width, int32_t Height, int32_t ZoomedWidth, int32_t ZoomedHeight,
             int32_t ZoomedX, int32_t ZoomedY, bool EnableAlpha, bool SolidBackground,
             int32_t Transparency, double Opacity, TResampleFilter Filter);

  // Whether Paint draws Image (it answers false for the others).
  static bool Serves(TIEBitmap* Image);

  // Forgets the window.
  void Clear();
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
    bool operator==(const TKey&) const = default;
  };
  TKey fKey;
  std::unique_ptr<TIEBitmap> fWindow;  // null: nothing kept
  int32_t fWindowX = 0, fWindowY = 0;  // the window's place in the zoomed image
  int64_t fBuilds = 0;
};

}  // namespace vellum
