// The renderer's inner loops, one table per instruction set. Every set gives exactly the bytes of
// the scalar one; the SIMD sets only run faster. Internal to the renderer and its tests.
#pragma once

#include <cstdint>
#include <vector>

namespace vellum {

// A gather of 24-bit pixels or of bytes planned once for a column table that many rows share: each
// 16-byte chunk of the output is shuffled out of Windows 16-byte windows of the source row starting
// at Base[chunk]. Pixels from TailStart on are gathered one by one.
//
// Kernels read a plan through TIEGatherPlanView, plain pointers only: a kernel file compiled for
// another instruction set must not instantiate library templates (such as std::vector's members)
// whose copy the linker could then keep for everybody.
struct TIEGatherPlanView {
  int32_t Windows, Chunks, TailStart;
  const int32_t* Base;
  const uint8_t* Masks;
};
struct TIEGatherPlan {
  int32_t Windows = 0;  // 0: no plan
  int32_t Chunks = 0;
  int32_t TailStart = 0;
  std::vector<int32_t> Base;
  std::vector<uint8_t> Masks;  // 16 x Windows bytes per chunk; 0x80 selects nothing
  TIEGatherPlanView View() const { return {Windows, Chunks, TailStart, Base.data(), Masks.data()}; }
};

// Plans the gather of n pixels of PixelBytes bytes (3 or 1) at columns xi from rows of which Bytes
// bytes can be read; leaves Plan.Windows 0 when no plan of at most three windows fits.
void IEPlanGather(TIEGatherPlan& Plan, const int32_t* xi, int32_t n, int64_t Bytes,
                  int32_t PixelBytes);
inline void IEPlanGather24(TIEGatherPlan& Plan, const int32_t* xi, int32_t n, int64_t Bytes) {
  IEPlanGather(Plan, xi, n, Bytes, 3);
}

struct TIERenderKernelSet {
  // n pixels of 24 bits: d = u + floor(k (s - u) / 256), one k per pixel; u is the pixel under
  // the blend, d itself or another row (a background laid under it as it is written).
  void (*Blend24)(uint8_t* d, const uint8_t* u, const uint8_t* s, const uint8_t* k, int32_t n);
  // d[i] = the 24-bit pixel s[xi[i]]. Pixels with xi[i] <= Safe may be read as 4 bytes.
  void (*Gather24)(uint8_t* d, const uint8_t* s, const int32_t* xi, int32_t n, int32_t Safe);
  // Gray bytes to 24-bit pixels (g, g, g).
  void (*Gray8ToRGB24)(uint8_t* d, const uint8_t* g, int32_t n);
  // 32-bit pixels to 24-bit ones; the fourth bytes go to a when it is not null.
  void (*RGBA32ToRGB24)(uint8_t* d, uint8_t* a, const uint8_t* s, int32_t n);
  // Gather24 through a plan; null in sets without a shuffle instruction.
  void (*GatherPlanned24)(uint8_t* d, const uint8_t* s, const TIEGatherPlanView& Plan,
                          const int32_t* xi, int32_t n, int32_t Safe);
  // d[i] = s[xi[i]], bytes (alpha through a column table). Bytes with xi[i] <= Safe may be read as
  // 4 bytes.
  void (*Gather8)(uint8_t* d, const uint8_t* s, const int32_t* xi, int32_t n, int32_t Safe);
  // Gather8 through a plan of bytes; null in sets without a shuffle instruction.
  void (*GatherPlanned8)(uint8_t* d, const uint8_t* s, const TIEGatherPlanView& Plan,
                         const int32_t* xi, int32_t n, int32_t Safe);
};

extern const TIERenderKernelSet kRenderKernelsScalar;
extern const TIERenderKernelSet kRenderKernelsSSE2;
extern const TIERenderKernelSet kRenderKernelsAVX2;

// The set chosen by IERenderKernels().
const TIERenderKernelSet& IECurrentRenderKernels();

}  // namespace vellum
