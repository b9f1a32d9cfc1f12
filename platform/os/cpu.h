// Which SIMD instruction sets the pixel loops may use: what the CPU runs, capped by the
// environment. VELLUM_NO_SIMD=1 keeps every loop on plain C++; VELLUM_SIMD=sse2 stops at SSE2,
// which is how a machine with AVX2 runs the code path of one without it.
#pragma once

#include <cstdint>

namespace vellum {

enum class TSimdLevel : uint8_t { None, SSE2, AVX2 };

// The CPU's own best level, ignoring the environment.
TSimdLevel CpuSimdLevel();

// The level in force: CpuSimdLevel capped by the environment, read once per process.
TSimdLevel SimdLevel();

}  // namespace vellum
