// The renderer's inner loops, one table per instruction set. Every set gives exactly the bytes of
// the scalar one; the SIMD sets only run faster. Internal to the renderer and its tests.
#pragma once

#include <cstdint>

namespace vellum {

struct TIERenderKernelSet {
  // n pixels of 24 bits: d = d + floor(k (s - d) / 256), one k per pixel.
  void (*Blend24)(uint8_t* d, const uint8_t* s, const uint8_t* k, int32_t n);
  // d[i] = the 24-bit pixel s[xi[i]]. Pixels with xi[i] <= Safe may be read as 4 bytes.
  void (*Gather24)(uint8_t* d, const uint8_t* s, const int32_t* xi, int32_t n, int32_t Safe);
  // Gray bytes to 24-bit pixels (g, g, g).
  void (*Gray8ToRGB24)(uint8_t* d, const uint8_t* g, int32_t n);
  // 32-bit pixels to 24-bit ones; the fourth bytes go to a when it is not null.
  void (*RGBA32ToRGB24)(uint8_t* d, uint8_t* a, const uint8_t* s, int32_t n);
};

extern const TIERenderKernelSet kRenderKernelsScalar;
extern const TIERenderKernelSet kRenderKernelsSSE2;
extern const TIERenderKernelSet kRenderKernelsAVX2;

// The set chosen by IERenderKernels().
const TIERenderKernelSet& IECurrentRenderKernels();

}  // namespace vellum
