// Row kernels of the fills and the transparent-colour scan in three versions: portable, SSE2 (the
// x86-64 baseline) and AVX2, chosen once at run time by SimdLevel (platform/cpu.h). Every version
// gives the same bytes. Internal to the image buffer; tests reach each version.
#pragma once

#include <cstdint>

#include "imaging/bitmap/color/iecolors.h"

// The kernels are not part of the shared library's interface.
#pragma GCC visibility push(hidden)
namespace vellum::detail {

struct TPixelKernels {
  // Writes Count pixels of the 3-byte pattern Pattern[0..2] from Dst on.
  void (*FillPattern3)(uint8_t* Dst, const uint8_t* Pattern, int32_t Count);
  // For each of Count pixels of Pixels (3 or 4 bytes each; the fourth byte is not compared) whose
  // blue, green and red lie in Lo..Hi, writes A to Alpha[x]. True when some pixel matched.
  bool (*TransparentRow24)(const uint8_t* Pixels, uint8_t* Alpha, int32_t Count, TRGB Lo, TRGB Hi,
                           uint8_t A);
  bool (*TransparentRow32)(const uint8_t* Pixels, uint8_t* Alpha, int32_t Count, TRGB Lo, TRGB Hi,
                           uint8_t A);
};

// The version in use: the one of SimdLevel().
const TPixelKernels& PixelKernels();
const TPixelKernels& PortablePixelKernels();
const TPixelKernels& SSE2PixelKernelTable();
// nullptr when the CPU has no AVX2.
const TPixelKernels* AVX2PixelKernels();
// The AVX2 table itself, defined in the AVX2 source; only called after the CPU check.
const TPixelKernels& AVX2PixelKernelTable();

}  // namespace vellum::detail
#pragma GCC visibility pop
