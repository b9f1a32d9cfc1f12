// Resampling filters and the generic resampler that scales one image into another, and the
// Gaussian blur. Used by the renderer's filtered path, by alpha-channel resizing and by the view's
// blurred background.
#pragma once

#include <cstdint>

namespace vellum {

class TIEBitmap;

// rfNone is nearest pixel.
enum TResampleFilter : uint8_t {
  rfNone,
  rfTriangle,
  rfHermite,
  rfBell,
  rfBSpline,
  rfLanczos3,
  rfMitchell,
  rfNearest,
  rfLinear,
  rfFastLinear,
  rfBilinear,
  rfBicubic,
  rfProjectBW,
  rfProjectWB,
  rfWICNearestNeighbor,
  rfWICLinear,
  rfWICCubic,
  rfWICFant,
  rfWICCubicHQ,
};

// Scales all of Src into all of Dest. Dest must already be allocated at the target size in Src's
// pixel format; returns false (Dest untouched) when the formats differ or either image is empty.
bool IEResampleBitmap(TIEBitmap* Src, TIEBitmap* Dest, TResampleFilter Filter);

// Blurs Bitmap in place with a separable Gaussian of the given radius (standard deviation).
void IEGaussianBlur(TIEBitmap* Bitmap, double Radius);

}  // namespace vellum
