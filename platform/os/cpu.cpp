/*
 * Finds the best SIMD level of the CPU and lowers it to what the environment permits, keeping the
 * answer for the rest of the process.
 */
#include "platform/os/cpu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vellum {

TSimdLevel CpuSimdLevel() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? TSimdLevel::AVX2 : TSimdLevel::SSE2;
#else
  return TSimdLevel::None;
#endif
}

TSimdLevel SimdLevel() {
  static const TSimdLevel level = [] {
    const char* off = std::getenv("VELLUM_NO_SIMD");
    if (off && std::strcmp(off, "1") == 0) return TSimdLevel::None;
    TSimdLevel cap = TSimdLevel::AVX2;
    if (const char* v = std::getenv("VELLUM_SIMD")) {
      if (std::strcmp(v, "none") == 0) cap = TSimdLevel::None;
      if (std::strcmp(v, "sse2") == 0) cap = TSimdLevel::SSE2;
    }
    // The enumerators rise from None to AVX2, so the minimum is the weaker level: an AVX2 machine
    // capped at sse2 gives SSE2. An unrecognised VELLUM_SIMD value sets no cap.
    return std::min(CpuSimdLevel(), cap);
  }();
  return level;
}

}  // namespace vellum
