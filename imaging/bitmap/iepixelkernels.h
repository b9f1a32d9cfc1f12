// Row kernels of the fills and the transparent-colour scan, in a portable version and, where the
// CPU has it, an AVX2 version chosen at run time (VELLUM_NO_SIMD=1 keeps the portable one). Every
// version gives the same bytes. Internal to the image buffer; tests reach both versions.
#pragma once

#include <cstdint>

#include "imaging/bitmap/iecolors.h"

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

// The version in use: AVX2 when the CPU has it and VELLUM_NO_SIMD is not "1", else portable.
const TPixelKernels& PixelKernels();
const TPixelKernels& PortablePixelKernels();
// nullptr when the CPU has no AVX2.
const TPixelKernels* AVX2PixelKernels();
// The AVX2 table itself, defined in the AVX2 source; only called after the CPU check.
const TPixelKernels& AVX2PixelKernelTable();

// Value truncated toward zero, or 0 for a NaN and for values outside the 64-bit range, where a
// plain conversion would be undefined.
inline int64_t TruncOrZero(double Value) {
  if (!(Value > -9223372036854775808.0 && Value < 9223372036854775808.0)) return 0;
  return static_cast<int64_t>(Value);
}

}  // namespace vellum::detail
