// Resampling filters, the generic separable resampler that scales one image into another, and the
// Gaussian blur. Used by the renderer's filtered path, by alpha-channel resizing and by the view's
// blurred background.
//
// One engine serves every pixel format: rows are decoded into double samples (8-bit, signed 8-bit
// for the a and b of ieCIELab, 16-bit, float, and 1-bit as 0 or 255), filtered horizontally once
// per source row, kept in a ring of rows as tall as the vertical kernel, filtered vertically and
// encoded back, rounded half to even and clamped to the sample's range (float samples are not
// clamped). Weights are computed once per axis; source positions beyond an edge count as the edge
// pixel.
#pragma once

#include <cstdint>
#include <vector>

namespace vellum {

class TIEBitmap;

// The order of the values is the order of the enumeration the renderer and its callers store:
//   rfNone, rfNearest, rfWICNearestNeighbor  nearest pixel: the source pixel under the centre of
//                                            the destination pixel
//   rfTriangle, rfLinear, rfBilinear,        triangle (linear interpolation); the kernel widens
//   rfWICLinear                              with the reduction factor when reducing
//   rfFastLinear                             triangle that never widens: two taps, aliasing when
//                                            reducing by more than 2
//   rfHermite                                cubic Hermite, support 1
//   rfBell                                   quadratic B-spline, support 1.5
//   rfBSpline                                cubic B-spline, support 2
//   rfLanczos3                               sinc windowed by sinc, support 3
//   rfMitchell                               Mitchell-Netravali, B = C = 1/3, support 2
//   rfBicubic, rfWICCubic, rfWICCubicHQ      Keys cubic convolution, a = -0.5, support 2
//   rfWICFant                                area average: each source pixel weighs by the part of
//                                            the destination pixel it covers
//   rfProjectBW, rfProjectWB                 a destination pixel is black (BW) / white (WB) when
//   any
//                                            source pixel it covers is; on formats other than ie1g,
//                                            the smallest (BW) / largest (WB) sample per channel
// All kernels except nearest and the projections are normalised so that their weights sum to 1: a
// constant image stays constant under every filter. An axis whose size does not change is copied,
// so even the smoothing kernels (Bell, B-spline, Mitchell) give back the source at 1:1.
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
// pixel format; returns false (Dest untouched) when the formats differ, either image is empty, Src
// is Dest or the filter is not one of the enumeration. An ie1g source may also go into an ie8g or
// ie24RGB destination (0 and 255 resampled as gray); ie1g into ie1g sets a bit where the filtered
// gray is 128 or more. ie8p is resampled by nearest pixel whatever the filter, and Dest receives
// Src's palette. Only the pixels are resampled: an alpha channel is an ie8g image of its own, to be
// resampled by its owner's caller. Ends with Dest's Changed. Also false, with Dest's pixels
// undefined, when the memory for the weights or the rows cannot be had (a table takes some 50 bytes
// a destination row or column).
bool IEResampleBitmap(TIEBitmap* Src, TIEBitmap* Dest, TResampleFilter Filter);

// The same for the rectangle of Src at (SrcX, SrcY) of SrcWidth x SrcHeight pixels, which must lie
// inside Src (false otherwise). The rectangle's edges act as the image's edges: no pixel outside it
// is read.
bool IEResampleRect(TIEBitmap* Src, int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight,
                    TIEBitmap* Dest, TResampleFilter Filter);

// The part of what IEResampleRect gives into an image of FullWidth x FullHeight that starts at
// column PartX, row PartY and has Dest's size: the same values, computed only for those pixels and
// from only the source pixels they read. False when the part does not lie inside the full size, or
// for the reasons IEResampleRect gives.
bool IEResampleRectPart(TIEBitmap* Src, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                        int32_t SrcHeight, int32_t FullWidth, int32_t FullHeight, int32_t PartX,
                        int32_t PartY, TIEBitmap* Dest, TResampleFilter Filter);

// The weights of one axis of a SrcN -> DstN resample with Filter (kernel and area filters only),
// for the destination indices D0 .. D1 - 1, in fixed point: index D0 + d reads the Taps source
// indices First[d] .. First[d] + Taps - 1 (all inside the source) with the weights
// W[d Taps .. d Taps + Taps - 1], which sum to kFixedWeightOne; windows shorter than Taps are
// padded with weights of 0. False for other filters or sizes out of range.
inline constexpr int32_t kFixedWeightOne = 1 << 14;
struct TIEFixedAxis {
  int32_t Taps = 0;
  std::vector<int32_t> First;
  std::vector<int16_t> W;
};
bool IEFixedAxisWeights(TResampleFilter Filter, int32_t SrcN, int32_t DstN, int32_t D0, int32_t D1,
                        TIEFixedAxis& Axis);

// Blurs Bitmap in place with a separable Gaussian whose standard deviation is Radius pixels, the
// kernel cut at 3 standard deviations and normalised, the image's edges extended by their own
// pixels. Every format but ie8p (whose indices do not blend; left as it is). A Radius of 0 or less,
// or NaN, changes nothing; one above 1000000 raises EIEException, and so does a lack of memory
// for the weights or the rows (the image is then unchanged). Ends with Changed when it blurred.
void IEGaussianBlur(TIEBitmap* Bitmap, double Radius);

}  // namespace vellum
