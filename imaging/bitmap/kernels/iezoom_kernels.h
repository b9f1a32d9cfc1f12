// The inner loops of the display resampler (iezoomresample.h), one table per instruction set, in
// 16-bit fixed point. Weights are 14-bit (a tap of weight 1 is 16384); a row resampled across
// holds four 16-bit samples a pixel scaled by 64, so that the pass down can multiply 16-bit words
// pairwise into 32-bit sums. Every set gives exactly the bytes of the plain one. Internal to the
// resampler and its tests.
#pragma once

#include <cstdint>

namespace vellum {

inline constexpr int32_t kZoomWeightBits = 14;
// The bits the pass across drops, and the bits the pass down drops to come back to bytes.
inline constexpr int32_t kZoomAcrossShift = 8;
inline constexpr int32_t kZoomDownShift = 2 * kZoomWeightBits - kZoomAcrossShift;

struct TIEZoomKernelSet {
  // The pass across one source row s of pixels of P bytes (3: blue, green, red; 4: and alpha) into
  // n outputs of four samples: output i, sample c is
  //   clamp16((sum over k < Taps of s[(First[i] + k) P + c] W[i Taps + k] + 128) >> 8)
  // for c < P, and 0 for c = 3 when P is 3. Pixels with index <= Safe may be read as 4 bytes.
  void (*Across)(int16_t* d, const uint8_t* s, int32_t P, const int32_t* First, const int16_t* W,
                 int32_t Taps, int32_t n, int32_t Safe);
  // The pass down: sample x of n pixels (4 n samples) is
  //   clamp((sum over k < Taps of Rows[k][x] W[k] + (1 << 19)) >> 20, 0, 255).
  void (*Down)(uint8_t* d, const int16_t* const* Rows, const int16_t* W, int32_t Taps, int32_t n);
};

extern const TIEZoomKernelSet kZoomKernelsScalar;
extern const TIEZoomKernelSet kZoomKernelsSSE2;
extern const TIEZoomKernelSet kZoomKernelsAVX2;

// The set of the renderer's kernel choice (IERenderKernels).
const TIEZoomKernelSet& IECurrentZoomKernels();

// One output of Across and one sample of Down, as the plain set computes them: the SIMD sets use
// them for the pixels at the ends of a row.
void IEZoomAcrossPixel(int16_t* d, const uint8_t* s, int32_t P, int32_t First, const int16_t* W,
                       int32_t Taps);
void IEZoomDownSamples(uint8_t* d, const int16_t* const* Rows, const int16_t* W, int32_t Taps,
                       int32_t x1, int32_t x2);

}  // namespace vellum
