// The inner loop of the zoom pyramid's halving (iezoompyramid.h), one table per instruction set.
// Every set gives exactly the bytes of the plain one. Internal to the pyramid and its tests.
#pragma once

#include <cstdint>

namespace vellum {

struct TIEHalveKernelSet {
  // Pixels x1..x2 of one output row d of 3-byte pixels from source rows s0 and s1 (s1 may be s0)
  // of sw pixels: the box average of source pixels 2x and min(2x + 1, sw - 1) of both rows, each
  // byte (p0 + p1 + p2 + p3 + 2) >> 2; with alpha rows a0 and a1 (both null without alpha), the
  // colour weighted by alpha, (t + sum / 2) / sum (0 when sum is 0), and da[x] (sum + 2) >> 2.
  void (*Row)(uint8_t* d, uint8_t* da, const uint8_t* s0, const uint8_t* s1, const uint8_t* a0,
              const uint8_t* a1, int32_t sw, int32_t x1, int32_t x2);
};

extern const TIEHalveKernelSet kHalveKernelsScalar;
extern const TIEHalveKernelSet kHalveKernelsSSE2;
extern const TIEHalveKernelSet kHalveKernelsAVX2;

// The set of the renderer's kernel choice (IERenderKernels).
const TIEHalveKernelSet& IECurrentHalveKernels();

// The plain loop: the SIMD sets use it for the pixels they leave.
void IEHalveRowPlain(uint8_t* d, uint8_t* da, const uint8_t* s0, const uint8_t* s1,
                     const uint8_t* a0, const uint8_t* a1, int32_t sw, int32_t x1, int32_t x2);

}  // namespace vellum
