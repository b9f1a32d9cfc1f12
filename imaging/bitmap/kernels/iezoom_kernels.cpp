// The plain set of the display resampler's loops: the reference the SIMD sets match byte for byte.
#include "imaging/bitmap/kernels/iezoom_kernels.h"

#include <algorithm>

#include "imaging/bitmap/ierender.h"

namespace vellum {

// A sample leaves the pass across scaled by 64 (6 bits) and gains 14 more from the weights of the
// pass down, so 20 bits return it to a byte.
static_assert(kZoomDownShift == 20, "the pass down rounds 14 + 14 - 8 bits away");

// Sums are kept for four samples whatever P is, so with P 3 the untouched t[3] makes d[3] come out
// 0.
void IEZoomAcrossPixel(int16_t* d, const uint8_t* s, int32_t P, int32_t First, const int16_t* W,
                       int32_t Taps) {
  int32_t t[4] = {0, 0, 0, 0};
  for (int32_t k = 0; k < Taps; ++k) {
    const uint8_t* p = s + static_cast<int64_t>(First + k) * P;
    for (int32_t c = 0; c < P; ++c) t[c] += p[c] * W[k];
  }
  // One tap of weight 16384 on byte 255 gives 4177920, and (4177920 + 128) >> 8 is 16320, which is
  // 255 times 64.
  for (int32_t c = 0; c < 4; ++c)
    d[c] = static_cast<int16_t>(
        std::clamp((t[c] + (1 << (kZoomAcrossShift - 1))) >> kZoomAcrossShift, -32768, 32767));
}

// x1 and x2 count samples, four a pixel, and x2 is excluded, so an empty range writes nothing.
void IEZoomDownSamples(uint8_t* d, const int16_t* const* Rows, const int16_t* W, int32_t Taps,
                       int32_t x1, int32_t x2) {
  for (int32_t x = x1; x < x2; ++x) {
    int32_t t = 1 << (kZoomDownShift - 1);
    for (int32_t k = 0; k < Taps; ++k) t += Rows[k][x] * W[k];
    d[x] = static_cast<uint8_t>(std::clamp(t >> kZoomDownShift, 0, 255));
  }
}

namespace {

// Safe goes unused because the plain loop reads exactly P bytes of each pixel.
void AcrossScalar(int16_t* d, const uint8_t* s, int32_t P, const int32_t* First, const int16_t* W,
                  int32_t Taps, int32_t n, int32_t) {
  for (int32_t i = 0; i < n; ++i)
    IEZoomAcrossPixel(d + 4 * static_cast<int64_t>(i), s, P, First[i],
                      W + static_cast<int64_t>(i) * Taps, Taps);
}

void DownScalar(uint8_t* d, const int16_t* const* Rows, const int16_t* W, int32_t Taps, int32_t n) {
  IEZoomDownSamples(d, Rows, W, Taps, 0, 4 * n);
}

}  // namespace

const TIEZoomKernelSet kZoomKernelsScalar = {AcrossScalar, DownScalar};

const TIEZoomKernelSet& IECurrentZoomKernels() {
  return IEChosenKernels(kZoomKernelsScalar, kZoomKernelsSSE2, kZoomKernelsAVX2);
}

}  // namespace vellum
