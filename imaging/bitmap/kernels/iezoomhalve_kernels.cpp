// The plain halving loop of the zoom pyramid: the reference the SIMD sets match byte for byte.
#include "imaging/bitmap/kernels/iezoomhalve_kernels.h"

#include <algorithm>

#include "imaging/bitmap/ierender.h"

namespace vellum {

// x2 is included, unlike the end of a usual half-open range. da is written only when a0 is given,
// so opaque rows may pass null for it.
void IEHalveRowPlain(uint8_t* d, uint8_t* da, const uint8_t* s0, const uint8_t* s1,
                     const uint8_t* a0, const uint8_t* a1, int32_t sw, int32_t x1, int32_t x2) {
  for (int32_t x = x1; x <= x2; ++x) {
    // An odd width has no right neighbour for its last column, which then counts twice: with sw 5
    // and x 2, both l and r are 4.
    const int32_t l = 2 * x, r = std::min(2 * x + 1, sw - 1);
    uint8_t* o = d + 3 * int64_t{x};
    const uint8_t* p[4] = {s0 + 3 * int64_t{l}, s0 + 3 * int64_t{r}, s1 + 3 * int64_t{l},
                           s1 + 3 * int64_t{r}};
    if (!a0) {
      for (int32_t c = 0; c < 3; ++c)
        o[c] = static_cast<uint8_t>((p[0][c] + p[1][c] + p[2][c] + p[3][c] + 2) >> 2);
      continue;
    }
    const uint32_t w[4] = {a0[l], a0[r], a1[l], a1[r]};
    const uint32_t sum = w[0] + w[1] + w[2] + w[3];
    da[x] = static_cast<uint8_t>((sum + 2) >> 2);
    for (int32_t c = 0; c < 3; ++c) {
      // Four fully transparent pixels have no weight to divide by, so the colour becomes 0.
      if (sum == 0) {
        o[c] = 0;
      } else {
        const uint32_t t = p[0][c] * w[0] + p[1][c] * w[1] + p[2][c] * w[2] + p[3][c] * w[3];
        // Adding half the divisor rounds to nearest.
        o[c] = static_cast<uint8_t>((t + sum / 2) / sum);
      }
    }
  }
}

const TIEHalveKernelSet kHalveKernelsScalar = {IEHalveRowPlain};

const TIEHalveKernelSet& IECurrentHalveKernels() {
  return IEChosenKernels(kHalveKernelsScalar, kHalveKernelsSSE2, kHalveKernelsAVX2);
}

}  // namespace vellum
